#include "app/encoder_run.h"
#include "core/exceptions.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kelmora::PrepareOutOfMemoryFailure();
  kelmora::platform::InitializeProcess();
  kelmora::platform::EndProcess(kelmora::RunEncoder(argc, argv));
}
