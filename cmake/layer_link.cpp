// The program of a layer's link check: it links every object of one layer library with only
// the libraries below it, so a call from that layer into a higher one fails to link.
int main() {
  return 0;
}
