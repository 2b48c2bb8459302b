// windows_abi_shipped_test: next to the shipped Korvane.dll, which waits in real time.
extern const bool kRealTime = true;
