/* libkelmora: the Kelmora snapshot format as a library.
 *
 * A snapshot file is encoded as KelmoraEnc encodes it: a leading UTF-8
 * byte-order mark and the trailing CR/LF bytes are left out, a 39-byte key is
 * added to every byte of what remains (the payload), the result is written as
 * Base64 in lines of 60 characters, and that text is compressed as one zlib
 * stream. Decoding undoes each step and checks each strictly.
 *
 * Every function answers with a kelmora_code. Where a function takes a
 * kelmora_failure, a failure fills it in: the code, the place (a byte offset,
 * or a line and column of the inflated text) and the one line that
 * KelmoraEnc and KelmoraDec print for it. The library prints nothing, reads
 * no console and never ends the process; running out of memory is
 * KELMORA_ERR_OUT_OF_MEMORY. A null pointer with a length of 0 is an empty
 * buffer; with any other length, or where an object is needed, it is
 * KELMORA_ERR_ARGUMENT.
 *
 * Separate objects may be used in separate threads at once; one object is
 * used by one thread at a time.
 */
#ifndef KELMORA_H
#define KELMORA_H

/* A C header: C has no "using" and no <cstdint>. */
/* NOLINTBEGIN(modernize-use-using,modernize-deprecated-headers) */

#include <stddef.h>
#include <stdint.h>

#define KELMORA_VERSION_MAJOR 1
#define KELMORA_VERSION_MINOR 2
#define KELMORA_VERSION_PATCH 0
#define KELMORA_VERSION_STRING "1.2.0"
/* 10000 * major + 100 * minor + patch: 10200 for 1.2.0. */
#define KELMORA_VERSION_NUMBER \
  (KELMORA_VERSION_MAJOR * 10000 + KELMORA_VERSION_MINOR * 100 + KELMORA_VERSION_PATCH)

/* Windows: the DLL's users import the functions; a static library's users
 * define KELMORA_STATIC. Elsewhere the functions are the shared library's only
 * visible symbols. */
#if defined(_WIN32)
#if defined(KELMORA_STATIC) || defined(KELMORA_BUILDING_LIBRARY)
#define KELMORA_API
#else
#define KELMORA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KELMORA_API __attribute__((visibility("default")))
#else
#define KELMORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The length of a scramble key. */
#define KELMORA_KEY_LENGTH 39

/* The longest input that is encoded, and the longest text a .zlib file may
 * inflate to: 2^31 - 8192 bytes. */
#define KELMORA_LARGEST_TEXT 2147475456u

/* The offset of a failure that has no byte offset. */
#define KELMORA_NO_OFFSET UINT64_MAX

typedef enum kelmora_code {
  KELMORA_OK = 0,

  /* The caller's side. */
  KELMORA_ERR_ARGUMENT = 1,      /* a null pointer, or a call out of order */
  KELMORA_ERR_OUT_OF_MEMORY = 2, /* EOutOfMemory */
  KELMORA_ERR_CALLBACK = 3,      /* the payload callback answered non-zero */
  KELMORA_ERR_INTERNAL = 4,      /* a failure the library did not foresee */

  /* Encoding. */
  KELMORA_ERR_NO_PAYLOAD = 10, /* empty, or nothing but CR/LF (EReadError) */
  KELMORA_ERR_TOO_LARGE = 11, /* the input or its text beyond KELMORA_LARGEST_TEXT (EStreamError) */
  KELMORA_ERR_COMPRESSION = 12, /* zlib refused to compress (EZCompressionError) */

  /* The zlib stream (EZDecompressionError); place: offset. */
  KELMORA_ERR_WRONG_METHOD = 20,       /* not deflate */
  KELMORA_ERR_WRONG_WINDOW = 21,       /* a window other than 32 KiB */
  KELMORA_ERR_HEADER_CHECK = 22,       /* the header's check bits */
  KELMORA_ERR_PRESET_DICTIONARY = 23,  /* asks for a preset dictionary */
  KELMORA_ERR_DAMAGED_DEFLATE = 24,    /* the deflate data */
  KELMORA_ERR_CHECKSUM = 25,           /* the Adler-32 trailer */
  KELMORA_ERR_STREAM_ENDS_EARLY = 26,  /* the input ends inside the stream */
  KELMORA_ERR_BYTES_AFTER_STREAM = 27, /* bytes after the trailer */
  KELMORA_ERR_TEXT_TOO_LONG = 28,      /* inflates beyond KELMORA_LARGEST_TEXT */

  /* The Base64 text (EBase64Error); place: line, and column where it has one. */
  KELMORA_ERR_INVALID_CHARACTER = 40,
  KELMORA_ERR_CARRIAGE_RETURN = 41,
  KELMORA_ERR_MISPLACED_PADDING = 42,
  KELMORA_ERR_FILL_BITS = 43,
  KELMORA_ERR_LINE_LENGTH = 44,
  KELMORA_ERR_LINE_TOO_LONG = 45,
  KELMORA_ERR_PADDING_LINE = 46,
  KELMORA_ERR_MISSING_FINAL_LINE_FEED = 47,
  KELMORA_ERR_TEXT_AFTER_END = 48,

  /* The check against a source (EPayloadMismatch). */
  KELMORA_ERR_PAYLOAD_DIFFERS = 60,        /* place: the first differing payload offset */
  KELMORA_ERR_PAYLOAD_LENGTH = 61,         /* same bytes, different lengths */
  KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD = 62, /* the source would not be encoded */
  KELMORA_ERR_SOURCE_TOO_LONG = 63         /* longer than KELMORA_LARGEST_TEXT */
} kelmora_code;

typedef struct kelmora_failure {
  kelmora_code code;
  uint64_t offset; /* byte offset, or KELMORA_NO_OFFSET */
  uint64_t line;   /* line of the inflated text from 1, or 0 */
  uint64_t column; /* column from 1, or 0 */
  /* The tools' line, UTF-8, e.g. "EBase64Error: Füllbits ungleich null in
   * Zeile 3, Spalte 12"; empty for KELMORA_OK. */
  char text[512];
} kelmora_failure;

/* The version the library was built as, "1.2.0", and its number, 10200. */
KELMORA_API const char* kelmora_version(void);
KELMORA_API unsigned long kelmora_version_number(void);

/* The KELMORA_KEY_LENGTH bytes of the key the library, and the tools built
 * with it, were built with. */
KELMORA_API const uint8_t* kelmora_built_in_key(void);

/* failure->text, or "" for a null pointer. */
KELMORA_API const char* kelmora_failure_text(const kelmora_failure* failure);

/* The name of a code, e.g. "KELMORA_ERR_CHECKSUM"; "KELMORA_ERR_UNKNOWN" for
 * a value that is none. */
KELMORA_API const char* kelmora_code_name(kelmora_code code);

/* Encodes input_size bytes, a snapshot file's whole content, with the key of
 * KELMORA_KEY_LENGTH bytes: *output receives exactly the bytes KelmoraEnc
 * writes for that file, *output_size their count. Free *output with
 * kelmora_free. On failure *output is NULL and *output_size 0. failure may be
 * NULL. */
KELMORA_API kelmora_code kelmora_encode(const uint8_t* input, size_t input_size, const uint8_t* key,
                                        uint8_t** output, size_t* output_size,
                                        kelmora_failure* failure);

/* Frees what the library handed out; NULL is allowed. */
KELMORA_API void kelmora_free(void* block);

/* Takes the payload piece by piece, in order. Answering non-zero stops the
 * decoding with KELMORA_ERR_CALLBACK. */
typedef int (*kelmora_payload_callback)(void* context, const uint8_t* bytes, size_t count);

typedef struct kelmora_decoder kelmora_decoder;

/* A decoder that hands the payload to callback (NULL: the payload is only
 * checked, not kept). Memory stays constant whatever the size of the file. */
KELMORA_API kelmora_code kelmora_decoder_new(kelmora_decoder** decoder, const uint8_t* key,
                                             kelmora_payload_callback callback, void* context);

/* Feeds the next count bytes of a .zlib file. A fault of the zlib stream is
 * reported as soon as it is found; a fault of the text at the latest by
 * kelmora_decoder_finish, once the stream proved intact. After a failure the
 * decoder answers every call with the same failure. */
KELMORA_API kelmora_code kelmora_decoder_feed(kelmora_decoder* decoder, const uint8_t* bytes,
                                              size_t count, kelmora_failure* failure);

/* The file has ended: checks the end of the stream and of the text and hands
 * the last payload bytes on. Further feeds are KELMORA_ERR_ARGUMENT. */
KELMORA_API kelmora_code kelmora_decoder_finish(kelmora_decoder* decoder, kelmora_failure* failure);

/* Bytes of the .zlib file taken, and payload bytes handed on, so far. */
KELMORA_API uint64_t kelmora_decoder_bytes_read(const kelmora_decoder* decoder);
KELMORA_API uint64_t kelmora_decoder_payload_size(const kelmora_decoder* decoder);

/* NULL is allowed. */
KELMORA_API void kelmora_decoder_free(kelmora_decoder* decoder);

/* Checks a whole .zlib file. */
KELMORA_API kelmora_code kelmora_check(const uint8_t* file, size_t file_size, const uint8_t* key,
                                       kelmora_failure* failure);

/* Checks a whole .zlib file and that its payload is that of source: the
 * source's bytes without a leading byte-order mark and trailing CR/LF. The
 * first differing payload offset is the failure's offset. */
KELMORA_API kelmora_code kelmora_check_against(const uint8_t* file, size_t file_size,
                                               const uint8_t* source, size_t source_size,
                                               const uint8_t* key, kelmora_failure* failure);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using,modernize-deprecated-headers) */

#endif /* KELMORA_H */
