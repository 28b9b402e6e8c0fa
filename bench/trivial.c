/* The yardstick for start to exit: a program that does nothing. */
int main(void) { return 0; }
