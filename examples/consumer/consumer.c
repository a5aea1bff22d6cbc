/* A program that uses libkelmora: it encodes a snapshot file with the key the
 * library was built with, decodes the result again piece by piece, and checks
 * that the payload it gets back is the file's content without a leading
 * byte-order mark and without the CR and LF bytes at its end.
 *
 *   consumer FILE       exit status 0 when the payload comes back, 1 if not
 *
 * Build it with CMake (CMakeLists.txt beside it) or with pkg-config:
 *   cc consumer.c $(pkg-config --cflags --libs kelmora) -o consumer
 */
#include <kelmora.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The payload as it comes from the decoder. It can never be longer than the
 * file, so the buffer is the file's size and a callback that would overrun it
 * stops the decoding. */
struct payload {
  uint8_t *bytes;
  size_t size;
  size_t capacity;
};

static int KELMORA_CALL collect(void *context, const uint8_t *bytes, size_t count) {
  struct payload *payload = context;
  if (count > payload->capacity - payload->size) return 1;
  if (count > 0) memcpy(payload->bytes + payload->size, bytes, count);
  payload->size += count;
  return 0;
}

static uint8_t *read_file(const char *name, size_t *size) {
  FILE *file = fopen(name, "rb");
  if (file == NULL) return NULL;
  uint8_t *bytes = NULL;
  size_t capacity = 0;
  int complete = 0;
  *size = 0;
  for (;;) {
    if (*size == capacity) {
      uint8_t *larger = realloc(bytes, capacity * 2 + 4096);
      if (larger == NULL) break;
      bytes = larger;
      capacity = capacity * 2 + 4096;
    }
    size_t got = fread(bytes + *size, 1, capacity - *size, file);
    *size += got;
    if (got == 0) {
      complete = !ferror(file);
      break;
    }
  }
  fclose(file);
  if (!complete) {
    free(bytes);
    return NULL;
  }
  return bytes;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer FILE\n");
    return 1;
  }
  /* A library of another major version is another API. */
  if (kelmora_version_number() / 10000 != KELMORA_VERSION_MAJOR) {
    fprintf(stderr, "consumer: built for libkelmora %s, running with %s\n", KELMORA_VERSION_STRING,
            kelmora_version());
    return 1;
  }
  size_t size;
  uint8_t *file = read_file(argv[1], &size);
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }

  const uint8_t *key = kelmora_built_in_key();
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  uint8_t *encoded = NULL;
  size_t encoded_size = 0;
  kelmora_code code = kelmora_encode(file, size, key, KELMORA_KEY_LENGTH, NULL, &encoded,
                                     &encoded_size, &failure);

  struct payload payload = {malloc(size), 0, size};
  kelmora_decoder *decoder = NULL;
  if (code == KELMORA_OK) {
    code = payload.bytes != NULL ? kelmora_decoder_new(&decoder, key, KELMORA_KEY_LENGTH, collect, &payload)
                                 : KELMORA_ERR_OUT_OF_MEMORY;
    if (code != KELMORA_OK) snprintf(failure.text, sizeof failure.text, "%s", kelmora_code_name(code));
  }
  /* In small pieces, as a file read from a stream comes. */
  for (size_t at = 0; code == KELMORA_OK && at < encoded_size; at += 100) {
    size_t piece = encoded_size - at < 100 ? encoded_size - at : 100;
    code = kelmora_decoder_feed(decoder, encoded + at, piece, &failure);
  }
  if (code == KELMORA_OK) code = kelmora_decoder_finish(decoder, &failure);
  kelmora_decoder_free(decoder);
  kelmora_free(encoded);

  /* What the payload must be: the file without the byte-order mark (the
   * three bytes that a leading 0xEF starts) and the CR/LF bytes at its end. */
  const uint8_t *expected = file;
  size_t expected_size = size;
  if (expected_size > 0 && expected[0] == 0xEF) {
    size_t mark = expected_size < 3 ? expected_size : 3;
    expected += mark;
    expected_size -= mark;
  }
  while (expected_size > 0 &&
         (expected[expected_size - 1] == '\r' || expected[expected_size - 1] == '\n')) {
    --expected_size;
  }
  int same = 0;
  if (code != KELMORA_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], kelmora_failure_text(&failure));
  } else if (payload.size != expected_size || memcmp(payload.bytes, expected, expected_size) != 0) {
    fprintf(stderr, "%s: the decoded payload differs from the file's\n", argv[1]);
  } else {
    same = 1;
    printf("%s: %lu payload bytes encoded into %lu bytes and decoded back (libkelmora %s)\n",
           argv[1], (unsigned long)expected_size, (unsigned long)encoded_size, kelmora_version());
  }
  free(payload.bytes);
  free(file);
  return same ? 0 : 1;
}
