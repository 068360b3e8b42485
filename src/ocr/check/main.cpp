// tirven-ocr-check FILE: loads one .traineddata file with libtesseract and recognises a small
// image with it. Run in a child so a damaged model cannot take the application down.
#include <cstdio>

#include "ocr/neural.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tirven-ocr-check FILE.traineddata\n", stderr);
    return 2;
  }
  return quorsel_ocr::neural::check_model_main(argv[1]);
}
