#include "app/common/program_main.h"
#include "app/encoder/encoder_run.h"

int main(int argc, char** argv) {
  kelmora::ProgramMain(argc, argv, kelmora::RunEncoder);
}
