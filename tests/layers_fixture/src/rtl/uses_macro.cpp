// Asks which system it is built for outside the seam.
#ifdef _WIN32
int a;
#endif
