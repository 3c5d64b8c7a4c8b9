// The module avrine-archive: the unpacking of downloaded tarballs over libarchive, which only this module
// links.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/files/archive_module.h"
#include "platform/files/regular_file.h"

namespace avrine {

namespace {

using Parts = std::vector<std::string>;

// Lets the unique_ptr in unpack free the reader on every return path; archive_read_free also
// closes an archive that is still open.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The components of a relative name without "." and empty ones; none for an absolute name or one with "..".
std::optional<Parts> relativeParts(const char* name) {
  // A null name is refused like an absolute one. An empty name is not: it gives an empty list,
  // which the caller has to handle.
  if (!name || *name == '/') return std::nullopt;
  Parts parts;
  std::string_view rest(name);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
    // "./a//b/" gives {a, b}, so different spellings of one path become the same text once joined.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

// `count` must not exceed parts.size(). {a, b, c} with 2 gives "a/b", the spelling under which
// links and passed folders are stored and looked up.
std::string joined(const Parts& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// The folders a link at `at` pointing to `target` passes through on its way, each as a path inside the
// tree, read as a path from the link's folder; none when the target leaves the tree. A folder passed
// through must be a real one: were it a link, the walk through it would go where that link points, and
// ".." after it would climb from there.
std::optional<std::set<std::string>> linkPassage(const Parts& at, const char* target) {
  if (!target || !*target || *target == '/') return std::nullopt;
  // `at` needs at least one part, or end() - 1 is out of range; unpack has turned away empty names
  // before it calls this.
  Parts where(at.begin(), at.end() - 1);
  std::set<std::string> passed;
  std::string_view rest(target);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // Recorded before the step is taken, so the place where the walk ends is left out. A link at
    // lib/x/l to "../y/z" passes lib/x, lib and lib/y, but lib/y/z is not in the set. The root of
    // the tree has no name and is not recorded.
    if (!where.empty()) passed.insert(joined(where, where.size()));
    if (part == "..") {
      // A climb above the root: a top-level link to "../x" ends here, while lib/l to "../x" is
      // fine.
      if (where.empty()) return std::nullopt;
      where.pop_back();
    } else {
      where.emplace_back(part);
    }
  }
  return passed;
}

UnpackOutcome problem(UnpackOutcome::Problem p, std::string detail) { return {p, std::move(detail)}; }

// The first problem ends the run without a rollback: entries unpacked before it stay under `into`.
UnpackOutcome unpack(std::string_view data, const std::filesystem::path& into, const UnpackLimits& limits) {
  using P = UnpackOutcome::Problem;
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return problem(P::unreadable, "no archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_format_tar(a.get());
  // The reader works on `data` in place, so those bytes must stay valid until the loop is done.
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
    return problem(P::unreadable, archive_error_string(a.get()) ? archive_error_string(a.get()) : "");

  const auto expired = [&] { return limits.expired && limits.expired(); };
  std::set<std::string> links;          // where links were made
  std::set<std::string> passedThrough;  // the folders their targets pass through
  std::uint64_t entries = 0, bytes = 0;
  for (;;) {
    if (expired()) return problem(P::timedOut, "after " + std::to_string(entries) + " entries");
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry, so only worse results end the run.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      const char* why = archive_error_string(a.get());
      return problem(P::unreadable, why ? why : "damaged entry header");
    }
    // Folders and "./" count too; exactly maxEntries entries still pass.
    if (++entries > limits.maxEntries)
      return problem(P::tooLarge, "more than " + std::to_string(limits.maxEntries) + " entries");

    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const auto parts = relativeParts(rawName);
    if (!parts) return problem(P::unsafe, "\"" + name + "\": an absolute path or \"..\"");
    // Tests each leading folder and the full name: after a link at a/b, both a/b/c and a second
    // a/b are refused. This has to come before create_directories, which would follow the link.
    for (std::size_t n = 1; n <= parts->size(); ++n)
      if (links.count(joined(*parts, n))) return problem(P::unsafe, "\"" + name + "\": a path through a link");
    const mode_t type = archive_entry_filetype(entry);
    // A hard link is told by its link name, not by its file type, so the type test below cannot
    // stand in for this one.
    if (archive_entry_hardlink(entry)) return problem(P::unsafe, "\"" + name + "\": a hard link");
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return problem(P::unsafe, "\"" + name + "\": a device, FIFO or socket");
    if (parts->empty()) {
      if (type == AE_IFDIR) continue;  // "./", the tree itself
      return problem(P::unsafe, "\"" + name + "\": no name");
    }

    const std::filesystem::path target = into / joined(*parts, parts->size());
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return problem(P::writeFailed, name + ": " + ec.message());

    if (type == AE_IFDIR) {
      // An existing folder is fine: create_directories may have made it for an earlier entry
      // inside it, or the archive lists it twice.
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        return problem(P::writeFailed, name + ": " + std::strerror(errno));
      // EEXIST does not say what is there. lstat does, without following a link, so only a real
      // folder passes.
      struct stat st {};
      if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return problem(P::writeFailed, name + ": a file of that name is already there");
      continue;
    }
    if (type == AE_IFLNK) {
      const char* linkTarget = archive_entry_symlink(entry);
      const auto passage = linkPassage(*parts, linkTarget);
      if (!passage) return problem(P::unsafe, "\"" + name + "\": a link leaving the tree");
      // Read as text, a target stays inside only while no folder on its way is a link, made before
      // this one or after it.
      const std::string at = joined(*parts, parts->size());
      const bool throughLink =
          std::any_of(passage->begin(), passage->end(), [&](const std::string& p) { return links.count(p) != 0; });
      // Both orders need a test. With a link at d, a later link to "d/../f" passes through d and
      // is refused; with the link to "d/../f" first, d is in passedThrough and a later link at d
      // is refused.
      if (throughLink || passedThrough.count(at))
        return problem(P::unsafe, "\"" + name + "\": a link whose way passes through a link");
      if (::symlink(linkTarget, target.c_str()) != 0)
        return problem(P::writeFailed, name + ": " + std::strerror(errno));
      links.insert(at);
      passedThrough.insert(passage->begin(), passage->end());
      continue;
    }

    const auto size = archive_entry_size(entry);
    // The declared size is tested before the file is created; the data that really arrives is
    // counted again below.
    if (size < 0 || bytes + static_cast<std::uint64_t>(size) > limits.maxBytes)
      return problem(P::tooLarge, "more than " + std::to_string(limits.maxBytes) + " bytes");
    // Only the owner's execute bit is taken from the archive: 0700 becomes 0755, 0640 becomes
    // 0644, and set-user-ID bits are dropped. The umask still applies.
    const mode_t mode = (archive_entry_perm(entry) & 0100) ? 0755 : 0644;
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return problem(P::writeFailed, name + ": " + std::strerror(errno));
    for (;;) {
      // Asked before each block too, so one large file cannot outlast the time limit.
      if (expired()) return problem(P::timedOut, "in " + name);
      const void* block = nullptr;
      std::size_t length = 0;
      la_int64_t offset = 0;
      const int d = archive_read_data_block(a.get(), &block, &length, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d != ARCHIVE_OK && d != ARCHIVE_WARN) {
        const char* why = archive_error_string(a.get());
        return problem(P::unreadable, name + ": " + (why ? why : "damaged data"));
      }
      bytes += length;
      if (bytes > limits.maxBytes)
        return problem(P::tooLarge, "more than " + std::to_string(limits.maxBytes) + " bytes");
      // Blocks of a sparse file can leave gaps between them; seeking to each offset keeps the
      // gaps, which read as zeros.
      if (::lseek(fd.get(), offset, SEEK_SET) < 0) return problem(P::writeFailed, name + ": " + std::strerror(errno));
      const char* p = static_cast<const char*>(block);
      while (length > 0) {
        const ssize_t n = ::write(fd.get(), p, length);
        if (n < 0 && errno == EINTR) continue;
        // write may take only part of the block, hence the loop; a result of 0 counts as failure,
        // or the loop could spin forever.
        if (n <= 0) return problem(P::writeFailed, name + ": " + std::strerror(errno));
        p += n;
        length -= static_cast<std::size_t>(n);
      }
    }
    // Sets the declared length, since a hole at the end of a sparse file brings no block that
    // would extend it.
    if (::ftruncate(fd.get(), size) != 0) return problem(P::writeFailed, name + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace

// `outcome` is overwritten whole, on success too, so nothing from an earlier call remains in it.
AVRINE_MODULE_EXPORT void avrine_unpack_tarball(std::string_view archive, const std::filesystem::path& into,
                                                const UnpackLimits& limits, UnpackOutcome& outcome) {
  outcome = unpack(archive, into, limits);
}

}  // namespace avrine
