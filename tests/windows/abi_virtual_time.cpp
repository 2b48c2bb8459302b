// windows_abi_test: next to the Korvane.dll on the virtual clock, every export is called.
extern const bool kRealTime = false;
