// A console program that needs a DLL of its own.
extern "C" __declspec(dllimport) int PackagingBadDll();

int main() { return PackagingBadDll(); }
