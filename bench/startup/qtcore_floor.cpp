#include <QCoreApplication>
#include <cstdio>

// The floor of a command-line start: a program that loads QtCore, makes its application object and prints
// a version.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("%s\n", qVersion());
  return 0;
}
