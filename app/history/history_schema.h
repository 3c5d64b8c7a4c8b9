#pragma once

#include <array>

// The history database's schema steps and the statements of its writes. The texts are kept exactly
// as earlier releases ran them: a file migrated step by step and a new file must end up with the same
// columns in the same order.
namespace avrine::history_sql {

// Step N brings a file from user_version N-1 to N.
inline constexpr std::array<const char*, 4> kMigrationSteps = {
    // 1: samples and per-app energy.
    "CREATE TABLE sample (\n"
    "  ts INTEGER PRIMARY KEY,\n"
    "  pct REAL, mah INTEGER, max_mah INTEGER, design_mah INTEGER,\n"
    "  mv INTEGER, ma INTEGER, watts REAL,\n"
    "  charging INTEGER, external INTEGER, gap INTEGER DEFAULT 0,\n"
    "  cpu_pct REAL, load1 REAL, temp_c REAL, thermal INTEGER, low_power INTEGER,\n"
    "  os_estimate_min INTEGER\n"
    ");\n"
    "CREATE TABLE app_usage (\n"
    "  ts INTEGER, app TEXT, energy_j REAL,\n"
    "  PRIMARY KEY (ts, app)\n"
    ");",
    // 2: daily summaries, back-filled from the samples already stored (one minute per row).
    "CREATE TABLE daily (\n"
    "  day TEXT PRIMARY KEY,\n"
    "  max_mah INTEGER, design_mah INTEGER, cycles INTEGER,\n"
    "  min_pct REAL, max_pct REAL, pct_minutes REAL DEFAULT 0, minutes REAL DEFAULT 0,\n"
    "  battery_minutes REAL DEFAULT 0, above90_minutes REAL DEFAULT 0,\n"
    "  hot_minutes REAL DEFAULT 0, charging_hot_minutes REAL DEFAULT 0, max_temp REAL\n"
    ");\n"
    "INSERT INTO daily (day, max_mah, design_mah, min_pct, max_pct, pct_minutes, minutes, battery_minutes,\n"
    "                   above90_minutes, hot_minutes, charging_hot_minutes, max_temp)\n"
    "SELECT date(ts / 1000, 'unixepoch', 'localtime'), MAX(max_mah), MAX(design_mah), MIN(pct), MAX(pct), SUM(pct), "
    "COUNT(*),\n"
    "       SUM(external = 0), SUM(pct >= 0.9), SUM(temp_c > 35), SUM(temp_c > 35 AND charging = 1), MAX(temp_c)\n"
    "FROM sample GROUP BY 1;",
    // 3: sensor columns.
    "ALTER TABLE sample ADD COLUMN cpu_temp REAL;\n"
    "ALTER TABLE sample ADD COLUMN gpu_temp REAL;\n"
    "ALTER TABLE sample ADD COLUMN fan_rpm REAL;",
    // 4: traffic columns and per-app traffic.
    "ALTER TABLE sample ADD COLUMN wifi_rx INTEGER;\n"
    "ALTER TABLE sample ADD COLUMN wifi_tx INTEGER;\n"
    "ALTER TABLE sample ADD COLUMN eth_rx INTEGER;\n"
    "ALTER TABLE sample ADD COLUMN eth_tx INTEGER;\n"
    "CREATE TABLE app_net (ts INTEGER, app TEXT, rx INTEGER, tx INTEGER, PRIMARY KEY (ts, app));",
};

inline constexpr int kSchemaVersion = static_cast<int>(kMigrationSteps.size());

inline constexpr const char* kInsertSample =
    "INSERT OR REPLACE INTO sample (ts, pct, mah, max_mah, design_mah, mv, ma, watts, charging, external, gap,\n"
    "  cpu_pct, load1, temp_c, thermal, low_power, os_estimate_min, cpu_temp, gpu_temp, fan_rpm,\n"
    "  wifi_rx, wifi_tx, eth_rx, eth_tx)\n"
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

inline constexpr const char* kUpsertDaily =
    "INSERT INTO daily (day, max_mah, design_mah, cycles, min_pct, max_pct, pct_minutes, minutes, battery_minutes,\n"
    "                   above90_minutes, hot_minutes, charging_hot_minutes, max_temp)\n"
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)\n"
    "ON CONFLICT(day) DO UPDATE SET\n"
    "  max_mah = MAX(COALESCE(max_mah, excluded.max_mah), COALESCE(excluded.max_mah, max_mah)),\n"
    "  design_mah = COALESCE(excluded.design_mah, design_mah),\n"
    "  cycles = COALESCE(excluded.cycles, cycles), min_pct = MIN(min_pct, excluded.min_pct), max_pct = "
    "MAX(max_pct, excluded.max_pct),\n"
    "  pct_minutes = pct_minutes + excluded.pct_minutes, minutes = minutes + excluded.minutes,\n"
    "  battery_minutes = battery_minutes + excluded.battery_minutes, above90_minutes = above90_minutes + "
    "excluded.above90_minutes,\n"
    "  hot_minutes = hot_minutes + excluded.hot_minutes, charging_hot_minutes = charging_hot_minutes + "
    "excluded.charging_hot_minutes,\n"
    "  max_temp = MAX(COALESCE(max_temp, excluded.max_temp), COALESCE(excluded.max_temp, max_temp))";

// A day's summary row as the upsert above leaves it, read and written whole when the samples of one write are
// folded into it in memory (one read and one write per day and batch instead of an upsert per sample).
inline constexpr const char* kReadDaily =
    "SELECT max_mah, design_mah, cycles, min_pct, max_pct, pct_minutes, minutes, battery_minutes, above90_minutes,\n"
    "       hot_minutes, charging_hot_minutes, max_temp FROM daily WHERE day = ?";
inline constexpr const char* kWriteDaily =
    "INSERT INTO daily (day, max_mah, design_mah, cycles, min_pct, max_pct, pct_minutes, minutes, battery_minutes,\n"
    "                   above90_minutes, hot_minutes, charging_hot_minutes, max_temp)\n"
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)\n"
    "ON CONFLICT(day) DO UPDATE SET\n"
    "  max_mah = excluded.max_mah, design_mah = excluded.design_mah, cycles = excluded.cycles,\n"
    "  min_pct = excluded.min_pct, max_pct = excluded.max_pct, pct_minutes = excluded.pct_minutes,\n"
    "  minutes = excluded.minutes, battery_minutes = excluded.battery_minutes,\n"
    "  above90_minutes = excluded.above90_minutes, hot_minutes = excluded.hot_minutes,\n"
    "  charging_hot_minutes = excluded.charging_hot_minutes, max_temp = excluded.max_temp";

// Moves on whenever another connection has committed to the file since this connection last asked.
inline constexpr const char* kDataVersion = "PRAGMA data_version";

inline constexpr const char* kInsertAppUsage = "INSERT OR REPLACE INTO app_usage (ts, app, energy_j) VALUES (?,?,?)";
inline constexpr const char* kInsertAppNet = "INSERT OR REPLACE INTO app_net (ts, app, rx, tx) VALUES (?,?,?,?)";

inline constexpr const char* kPruneSample = "DELETE FROM sample WHERE ts < ?";
inline constexpr const char* kPruneAppUsage = "DELETE FROM app_usage WHERE ts < ?";
inline constexpr const char* kPruneAppNet = "DELETE FROM app_net WHERE ts < ?";
inline constexpr const char* kPruneDaily = "DELETE FROM daily WHERE day < ?";

}  // namespace avrine::history_sql
