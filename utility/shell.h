// The command shell, spawned programs and door programs, with the connection kept up.
//
// Around a shell or a spawned program the terminal suspends itself (the port's interrupt
// removed, so nothing is read from the line; windows closed; the features holding files let
// go of them) and resumes afterwards (the port opened again, the screen, the status line and
// the current directory restored). The line's descriptor stays open throughout: a call stays
// up and the remote sees nothing but a pause.
//
// A door is different: the program writes the drop file KXDOOR.DAT and replaces itself by the
// door runner "hatch" (installed beside kx). The runner runs the door with the line as its
// standard input and output and then starts kx again with the exec-mode arguments; the line's
// descriptor is inherited across both replacements, and DoorReturn (at that start-up) reads
// the drop file back.
//
// Results: negative = failure, already reported.
#pragma once
#include <string>
#include <vector>

constexpr int kDoorModeUser = 0;       // a door the user starts ({@/})
constexpr int kDoorModeProtocol = 4;   // an external protocol run in overlay mode
constexpr int kShellCommandMax = 123;  // characters the command shell takes after its switch
constexpr int kDoorCommandEdit = 50;

// Runs a command through the command shell (an empty text: the interactive shell) and returns
// 0; ".spawn" (any case) instead runs the running script's words as a program and its
// arguments directly, and returns the program's exit code. Negative after a reported error.
int ShellCommand(const char* command);
// Alt-=: asks for a command ("%s>" with the current directory) and runs it.
void ExecuteDosCommand();

// Takes the terminal down around a child program and back up (see above).
void TerminalSuspend();
void TerminalResume();

// Starts a door (mode kDoorModeUser asks for its command line; kDoorModeProtocol runs the
// given one). Returns only when the door runner could not be started ("Cannot find: %s"),
// with everything as it was before.
void RunDoor(int mode, const char* commandLine);
// The door runner's path: the host setting HATCH, else "hatch" beside the running program.
std::string DoorRunnerPath();
// The door runner's argument vector (argument 0 its path) for a door of the mode.
std::vector<std::string> DoorRunnerArguments(int mode);
// At an exec-mode start: reads KXDOOR.DAT back into the session and finishes a pending
// external transfer.
void DoorReturn();
// The exec-port text "%d:%04X:%d" of port, base address and interrupt line.
std::string ExecPortText(int port, unsigned base, int irq);
