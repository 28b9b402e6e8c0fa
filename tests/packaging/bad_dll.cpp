// A DLL of the build's own, which no Windows system has: the import check
// must report the executable that needs it.
extern "C" __declspec(dllexport) int PackagingBadDll() { return 0; }
