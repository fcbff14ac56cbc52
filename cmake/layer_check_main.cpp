// Linked with one folder's library whole: the link succeeds only when every
// call the folder makes lands in itself or in a folder it names.
int main() { return 0; }
