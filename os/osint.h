// Internal interface between the modules of the OS layer.
#ifndef KYT_OS_OSINT_H
#define KYT_OS_OSINT_H

// The OS mutex (recursive, made on first use). A failure to make, take or
// release it is traced with the source "osmain" and is an assertion failure.
void _OSlock(void);
void _OSunlock(void);

// Frees the settings-file path cache (OSterminate).
void _OSfreeIniCache(void);

// Copies at most size-1 bytes of src into dst and terminates it.
void _OScopyCut(char *dst, const char *src, size_t size);

#endif
