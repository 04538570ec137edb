// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for a whole run: the least a program can do with a file of
// phase and magnitude pairs and still print 0.01 bins, written as C. It
// reads the file, parses the numbers by hand (digits and one point), puts
// each pair in the bin round(100 phase), prints each bin's plain mean in the
// listing's shape and exits: no checks, no exact folding order, linked
// statically. bench/interleaved sets it beside tessivar-cli and cat.
#include <fcntl.h>
#include <unistd.h>

namespace {

char input[1 << 20];
char output[1 << 16];

const char* number(const char* p, const char* end, double& value) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')) ++p;
  double v = 0.0;
  double scale = 1.0;
  bool fraction = false;
  for (; p < end; ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (*p >= '0' && *p <= '9') {
      v = v * 10.0 + (*p - '0');
      if (fraction) scale *= 10.0;
    } else {
      break;
    }
  }
  value = v / scale;
  return p;
}

// Fixed-point text of x with the given decimals, x >= 0.
char* fixed(char* out, double x, int decimals, int width) {
  long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long v = static_cast<long>(x * static_cast<double>(scale) + 0.5);
  char digits[32];
  int n = 0;
  for (long w = v; n <= decimals || w > 0; w /= 10) digits[n++] = static_cast<char>('0' + w % 10);
  while (n < width + decimals) digits[n++] = '0';
  for (int i = n - 1; i >= 0; --i) {
    *out++ = digits[i];
    if (i == decimals) *out++ = '.';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  long size = 0;
  for (long got;
       (got = read(fd, input + size, sizeof input - static_cast<unsigned long>(size))) > 0;)
    size += got;
  close(fd);
  double sum[101] = {};
  int count[101] = {};
  const char* p = input;
  const char* const end = input + size;
  while (p < end) {
    double phase, mag;
    p = number(p, end, phase);
    p = number(p, end, mag);
    const long k = static_cast<long>(100.0 * phase + 0.5);
    if (k >= 0 && k <= 100) sum[k] += mag, ++count[k];
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
  }
  char* out = output;
  for (int k = 0; k <= 100; ++k) {
    if (count[k] > 0) {
      out = fixed(out, 0.01 * k, 6, 1);
      *out++ = ' ';
      out = fixed(out, sum[k] / count[k], 4, 3);
    }
    *out++ = '\r';
    *out++ = '\n';
  }
  return write(1, output, static_cast<unsigned long>(out - output)) > 0 ? 0 : 1;
}
