// The small dynamic library the directory and library tests load.
#ifdef _WIN32
#define KYT_EXPORT extern "C" __declspec(dllexport)
#else
#define KYT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KYT_EXPORT int kyttestmod_answer(int x) { return x * 2 + 42; }
