/* A stand-in libcurl.so.4 that has none of libcurl's functions: what a
   broken or foreign library of that name looks like to the program. */
int vsu_not_libcurl(void);
int vsu_not_libcurl(void) { return 0; }
