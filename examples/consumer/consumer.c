/* A program that uses libkelmora: it encodes a snapshot file with the key the
 * library was built with, whole and again piece by piece with the streaming
 * encoder, checks that both give the same bytes, decodes them back, and
 * checks that the payload it gets is the file's content without a leading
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

/* The encoded file as it comes from the streaming encoder, in a buffer that
 * grows. */
struct encoded {
  uint8_t *bytes;
  size_t size;
  size_t capacity;
};

static int KELMORA_CALL collect(void *context, const uint8_t *bytes, size_t count) {
  struct encoded *encoded = context;
  if (count > encoded->capacity - encoded->size) {
    size_t capacity = encoded->capacity * 2 + count;
    uint8_t *larger = realloc(encoded->bytes, capacity);
    if (larger == NULL) return 1; /* stops the encoding: KELMORA_ERR_CALLBACK */
    encoded->bytes = larger;
    encoded->capacity = capacity;
  }
  memcpy(encoded->bytes + encoded->size, bytes, count);
  encoded->size += count;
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
  /* The whole file at once, on the caller's thread alone (the default). */
  uint8_t *encoded = NULL;
  size_t encoded_size = 0;
  kelmora_code code = kelmora_encode(file, size, key, KELMORA_KEY_LENGTH, NULL, &encoded,
                                     &encoded_size, &failure);

  /* The same file streamed in small pieces, as one read from a pipe comes:
   * the same bytes. */
  struct encoded streamed = {NULL, 0, 0};
  kelmora_encoder *encoder = NULL;
  if (code == KELMORA_OK) {
    code = kelmora_encoder_new(&encoder, key, KELMORA_KEY_LENGTH, NULL, collect, &streamed,
                               &failure);
  }
  for (size_t at = 0; code == KELMORA_OK && at < size; at += 100) {
    size_t piece = size - at < 100 ? size - at : 100;
    code = kelmora_encoder_feed(encoder, file + at, piece, &failure);
  }
  if (code == KELMORA_OK) code = kelmora_encoder_finish(encoder, &failure);
  kelmora_encoder_free(encoder);
  int same_bytes = code == KELMORA_OK && streamed.size == encoded_size &&
                   memcmp(streamed.bytes, encoded, encoded_size) == 0;
  free(streamed.bytes);

  /* Back again, into a buffer from the library. */
  uint8_t *payload = NULL;
  size_t payload_size = 0;
  if (code == KELMORA_OK) {
    code = kelmora_decode(encoded, encoded_size, key, KELMORA_KEY_LENGTH, &payload, &payload_size,
                          &failure);
  }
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
    fprintf(stderr, "%s: %s (%s)\n", argv[1], kelmora_failure_text(&failure),
            kelmora_code_name(code));
  } else if (!same_bytes) {
    fprintf(stderr, "%s: the streaming encoder's bytes differ from kelmora_encode's\n", argv[1]);
  } else if (payload_size != expected_size || memcmp(payload, expected, expected_size) != 0) {
    fprintf(stderr, "%s: the decoded payload differs from the file's\n", argv[1]);
  } else {
    same = 1;
    printf("%s: %lu payload bytes encoded into %lu bytes and decoded back (libkelmora %s)\n",
           argv[1], (unsigned long)expected_size, (unsigned long)encoded_size, kelmora_version());
  }
  kelmora_free(payload);
  free(file);
  return same ? 0 : 1;
}
