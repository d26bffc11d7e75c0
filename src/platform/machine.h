#pragma once
// What the compiler may use of the processor. The hot paths have x86 forms
// (GCC-style assembly for the coder's conditional moves and literal steps,
// SSE2 for the call/jump scan, the pause hint of a spinning wait) beside
// portable ones; these macros choose, and TESSARCA_PORTABLE (defined by the
// build option of that name) chooses the portable forms everywhere, so that
// they are built and tested on x86 too. Both forms give the same bytes.

// GCC or clang, compiling for 32- or 64-bit x86.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(TESSARCA_PORTABLE)
#define TESSARCA_X86 1
#else
#define TESSARCA_X86 0
#endif

// The same, for 64-bit x86 only (the literal steps need its registers).
#if TESSARCA_X86 && defined(__x86_64__)
#define TESSARCA_X86_64 1
#else
#define TESSARCA_X86_64 0
#endif

// SSE2 is available (every 64-bit x86; 32-bit x86 when the build enables it).
#if TESSARCA_X86 && defined(__SSE2__)
#define TESSARCA_SSE2 1
#else
#define TESSARCA_SSE2 0
#endif
