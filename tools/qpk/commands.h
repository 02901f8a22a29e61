// The commands of qpk. Each takes the arguments after its name and returns the exit status.
#pragma once

namespace qpk {

int CommandEncode(int argc, char** argv);
int CommandDecode(int argc, char** argv);
int CommandPack(int argc, char** argv);
int CommandList(int argc, char** argv);
int CommandExtract(int argc, char** argv);
int CommandVerify(int argc, char** argv);
int CommandBundle(int argc, char** argv);

// Reads a level given as text: a whole number from MIN_LEVEL to MAX_LEVEL.
bool ParseLevel(const char* text, int& level);

// Prints "qpk: " and the message to stderr; returns 1, the status of a failed command.
int Fail(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Prints "qpk: ", the message and a newline to stderr, for a command that goes on.
void Warn(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace qpk
