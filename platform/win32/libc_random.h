/* random() and srandom(), which the Windows C runtime lacks; defined in
   libc_random.cpp.  C and C++; libmikmod's cross build includes it first. */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
long random(void);
void srandom(unsigned seed);
#ifdef __cplusplus
}
#endif
