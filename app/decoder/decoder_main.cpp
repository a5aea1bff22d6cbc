#include "app/decoder/decoder_run.h"
#include "core/exceptions.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kelmora::PrepareOutOfMemoryFailure();
  kelmora::platform::InitializeProcess();
  kelmora::platform::EndProcess(kelmora::RunDecoder(argc, argv));
}
