// Entry point of korvane.
int main() { return 0; }
