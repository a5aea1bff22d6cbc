#include "app/common/program_main.h"
#include "app/decoder/decoder_run.h"

int main(int argc, char** argv) {
  kelmora::ProgramMain(argc, argv, kelmora::RunDecoder);
}
