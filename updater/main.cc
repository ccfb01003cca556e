#include <cstdio>
int main() { std::puts("usage: docupdate template [backup-extension]"); return 0; }
