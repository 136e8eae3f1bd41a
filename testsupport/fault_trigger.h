// Faults on purpose, for the tests of the crash guard and of what runs in it.
#pragma once

namespace tavri {
namespace test {

// The address of one page that may not be read (mapped once per process).
char* UnreadablePage();
// Reads UnreadablePage(): SIGSEGV.
int ReadUnreadablePage();
// Recurses until the stack ends: SIGSEGV.
int OverflowStack(int depth = 0);

}  // namespace test
}  // namespace tavri
