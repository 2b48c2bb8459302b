// The entry point of Korvane.dll. Loading opens no session and unloading frees
// nothing: every notification is answered with success and nothing else.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
