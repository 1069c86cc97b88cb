#pragma once
// The generated programs of the whole-compilation benchmarks: rounds of five
// statements (declarations, arithmetic, compile-time values, a branch and a
// call of a user function), written in Vesl and, for `tcc -c` side by side,
// in C; and the time `tcc -c` takes for one.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vexil::bench {

// One program in one language: what comes before the rounds, the five
// statements of a round (with the round number i and i - 1 as arguments), and
// what comes after them.
struct Dialect {
  const char* head;
  const char* round;
  const char* tail;
};

inline constexpr Dialect kVesl{"var f(var p) {\n  return p + 1;\n}\nvar v0 = 1;\n",
                               "var v%1$d = v%2$d * 3 + %1$d;\n"
                               "cvar c%1$d = %1$d * 2 + 1;\n"
                               "if (v%1$d > c%1$d) {\n  v%1$d = v%1$d - 1;\n} else {\n  v%1$d = v%1$d + 2;\n}\n"
                               "v%1$d = f(v%1$d);\n"
                               "v%1$d += c%1$d;\n",
                               ""};

// The same statements in C, inside one function.
inline constexpr Dialect kC{"static int f(int p) { return p + 1; }\nint run(void) {\nint v0 = 1;\n",
                            "int v%1$d = v%2$d * 3 + %1$d;\n"
                            "const int c%1$d = %1$d * 2 + 1;\n"
                            "if (v%1$d > c%1$d) {\n  v%1$d = v%1$d - 1;\n} else {\n  v%1$d = v%1$d + 2;\n}\n"
                            "v%1$d = f(v%1$d);\n"
                            "v%1$d += c%1$d;\n",
                            "return 0;\n}\n"};

// Five statements per round; `statements` is rounded down to a multiple of five.
inline std::string generate(const Dialect& dialect, int statements) {
  std::string program = dialect.head;
  char line[512];
  for (int i = 1; 5 * i <= statements; ++i) {
    std::snprintf(line, sizeof line, dialect.round, i, i - 1);
    program += line;
  }
  return program + dialect.tail;
}

inline std::string generateProgram(int statements) { return generate(kVesl, statements); }
inline std::string generateC(int statements) { return generate(kC, statements); }

// Seconds `tcc -c` takes for the C program; negative when tcc is not there.
inline double tccSeconds(const std::string& program) {
  if (std::system("command -v tcc > /dev/null 2>&1") != 0) return -1.0;
  const std::string source = "/tmp/vesl_bench_compile.c";
  std::ofstream(source) << program;
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(("tcc -c " + source + " -o /tmp/vesl_bench_compile.o").c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

}  // namespace vexil::bench
