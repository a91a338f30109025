#pragma once

#include <QtGlobal>

#include <sys/types.h>

// What keeps a picture's process in the picture decoding helper apart from everything else, below
// its resource limits: namespaces of its own where the kernel allows, no capabilities, and a
// seccomp filter that refuses (EPERM) every system call a decoder has no use for and checks the
// arguments of those it has: signals to its own threads only, threads but no process, no
// executable memory, its own two timers. No file is opened, no socket made, no program run, no
// limit read or set, no other process reached.
namespace zd::pictures::Sandbox {

// Puts the helper in a user and a network namespace of its own (before any thread starts: the
// kernel wants one thread): its processes then see no network and hold no capability outside.
// What it got (PictureDecoderWire's ownUsers, ownNetwork); nothing where the kernel refuses
// (no unprivileged user namespaces), and the processes do with their filter and limits alone.
quint32 isolateHelper();

// Forks a picture's process off the helper, in a PID namespace of its own where the helper has a
// user namespace: it is the first and only process there and sees none other. 0 in the new
// process (`apart` then tells what it is kept apart by), its number in the helper, -1 when none
// could be forked. The helper reaps the processes it forks (it reaps those whose parent went too).
pid_t forkApart(quint32 helperApart, quint32& apart);

// The process's number as the program sees it (its PID namespace of its own counts from 1), read
// before the filter. 0 when it cannot be told.
pid_t pidSeenByProgram();

// Drops every capability the process holds (a process in a user namespace of its own holds all of
// them there; one started by root without namespaces holds them everywhere).
void dropCapabilities();

// Loads the filter on every thread of the process. Whether it is in place: a process without it
// reads no picture.
bool enterFilter();

} // namespace zd::pictures::Sandbox
