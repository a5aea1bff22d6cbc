/* libkelmora: the Kelmora snapshot format as a library.
 *
 * A snapshot file is encoded as KelmoraEnc encodes it: a leading UTF-8
 * byte-order mark and the trailing CR/LF bytes are left out, a 39-byte key is
 * added to every byte of what remains (the payload), the result is written as
 * Base64 in lines of 60 characters, and that text is compressed as one zlib
 * stream. Decoding undoes each step and checks what each step can tell (see
 * kelmora_decoder_new).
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
 * The library keeps no state of its own between calls and takes no lock:
 * what a call needs belongs to the call or to the object it is given.
 * Separate objects may be used in separate threads at once; one object is
 * used by one thread at a time. The library starts no thread unless its
 * caller asks for more than one (kelmora_encode_options.threads).
 *
 * Callbacks are called from C: they must not throw a C++ exception nor leave
 * by longjmp, and they must not call the object that called them (such a
 * call is refused with KELMORA_ERR_ARGUMENT and changes nothing).
 */
#ifndef KELMORA_H
#define KELMORA_H

/* A C header: C has no "using" and no <cstdint>. */
/* NOLINTBEGIN(modernize-use-using,modernize-deprecated-headers) */

#include <stddef.h>
#include <stdint.h>

#define KELMORA_VERSION_MAJOR 1
#define KELMORA_VERSION_MINOR 3
#define KELMORA_VERSION_PATCH 0
#define KELMORA_VERSION_STRING "1.3.0"
/* 10000 * major + 100 * minor + patch: 10300 for 1.3.0. */
#define KELMORA_VERSION_NUMBER \
  (KELMORA_VERSION_MAJOR * 10000 + KELMORA_VERSION_MINOR * 100 + KELMORA_VERSION_PATCH)

/* KELMORA_API: how a function is linked, and that it throws no C++
 * exception. Windows: the DLL's users import the functions; a static
 * library's users define KELMORA_STATIC. Elsewhere the functions are the
 * shared library's only visible symbols.
 * KELMORA_CALL: the calling convention of the functions and of the
 * callbacks, cdecl, whatever a 32-bit Windows compiler is told to take by
 * default. It stands where a convention must, after the return type. */
#if defined(_WIN32)
#if defined(KELMORA_STATIC) || defined(KELMORA_BUILDING_LIBRARY)
#define KELMORA_LINKAGE
#else
#define KELMORA_LINKAGE __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KELMORA_LINKAGE __attribute__((visibility("default")))
#else
#define KELMORA_LINKAGE
#endif

#if defined(__GNUC__)
#define KELMORA_API KELMORA_LINKAGE __attribute__((nothrow))
#elif defined(_MSC_VER)
#define KELMORA_API KELMORA_LINKAGE __declspec(nothrow)
#else
#define KELMORA_API KELMORA_LINKAGE
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define KELMORA_CALL __cdecl
#else
#define KELMORA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The length of a scramble key: every key_size other than this is
 * KELMORA_ERR_ARGUMENT. */
#define KELMORA_KEY_LENGTH 39

/* The longest input that is encoded, and the longest text a .zlib file may
 * inflate to: 2^31 - 8192 bytes. */
#define KELMORA_LARGEST_TEXT 2147475456u

/* The offset of a failure that has no byte offset. */
#define KELMORA_NO_OFFSET UINT64_MAX

/* Every code, once: CODE(name, value, the tools' class of its line) for the
 * caller's side and the encoder, FAULT(name, value, class, the decoder's
 * kind of fault) for what decoding and checking find. The enum below, the
 * codes' names and the library's own tables are made from this list. */
#define KELMORA_CODE_LIST(CODE, FAULT)                                                    \
  CODE(KELMORA_OK, 0, "")                                                                 \
  /* The caller's side. */                                                                \
  CODE(KELMORA_ERR_ARGUMENT, 1, "EArgumentError") /* a bad argument, a call out of        \
                                                     order or from a callback */          \
  CODE(KELMORA_ERR_OUT_OF_MEMORY, 2, "EOutOfMemory")                                      \
  CODE(KELMORA_ERR_CALLBACK, 3, "ECallbackError") /* a callback answered non-zero */      \
  CODE(KELMORA_ERR_INTERNAL, 4, "Exception")      /* a failure nobody foresaw */          \
  /* Encoding. */                                                                         \
  CODE(KELMORA_ERR_NO_PAYLOAD, 10, "EReadError")  /* empty, or nothing but CR/LF */       \
  CODE(KELMORA_ERR_TOO_LARGE, 11, "EStreamError") /* beyond KELMORA_LARGEST_TEXT */       \
  CODE(KELMORA_ERR_COMPRESSION, 12, "EZCompressionError")                                 \
  /* The zlib stream; place: offset. */                                                   \
  FAULT(KELMORA_ERR_WRONG_METHOD, 20, "EZDecompressionError", WrongMethod)                \
  FAULT(KELMORA_ERR_WRONG_WINDOW, 21, "EZDecompressionError", WrongWindow)                \
  FAULT(KELMORA_ERR_HEADER_CHECK, 22, "EZDecompressionError", HeaderCheck)                \
  FAULT(KELMORA_ERR_PRESET_DICTIONARY, 23, "EZDecompressionError", PresetDictionary)      \
  FAULT(KELMORA_ERR_DAMAGED_DEFLATE, 24, "EZDecompressionError", DamagedDeflate)          \
  FAULT(KELMORA_ERR_CHECKSUM, 25, "EZDecompressionError", Checksum)                       \
  FAULT(KELMORA_ERR_STREAM_ENDS_EARLY, 26, "EZDecompressionError", StreamEndsEarly)       \
  FAULT(KELMORA_ERR_BYTES_AFTER_STREAM, 27, "EZDecompressionError", BytesAfterStream)     \
  FAULT(KELMORA_ERR_TEXT_TOO_LONG, 28, "EZDecompressionError", TextTooLong)               \
  /* The Base64 text; place: line, and column where it has one. */                        \
  FAULT(KELMORA_ERR_INVALID_CHARACTER, 40, "EBase64Error", InvalidCharacter)              \
  FAULT(KELMORA_ERR_CARRIAGE_RETURN, 41, "EBase64Error", CarriageReturn)                  \
  FAULT(KELMORA_ERR_MISPLACED_PADDING, 42, "EBase64Error", MisplacedPadding)              \
  FAULT(KELMORA_ERR_FILL_BITS, 43, "EBase64Error", FillBits)                              \
  FAULT(KELMORA_ERR_LINE_LENGTH, 44, "EBase64Error", LineLength)                          \
  FAULT(KELMORA_ERR_LINE_TOO_LONG, 45, "EBase64Error", LineTooLong)                       \
  FAULT(KELMORA_ERR_PADDING_LINE, 46, "EBase64Error", PaddingLine)                        \
  FAULT(KELMORA_ERR_MISSING_FINAL_LINE_FEED, 47, "EBase64Error", MissingFinalLineFeed)    \
  FAULT(KELMORA_ERR_TEXT_AFTER_END, 48, "EBase64Error", TextAfterEnd)                     \
  /* The check against a source. */                                                       \
  FAULT(KELMORA_ERR_PAYLOAD_DIFFERS, 60, "EPayloadMismatch", PayloadDiffers)              \
  FAULT(KELMORA_ERR_PAYLOAD_LENGTH, 61, "EPayloadMismatch", PayloadLength)                \
  FAULT(KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD, 62, "EPayloadMismatch", SourceWithoutPayload) \
  FAULT(KELMORA_ERR_SOURCE_TOO_LONG, 63, "EPayloadMismatch", SourceTooLong)

#define KELMORA_CODE_ENUMERATOR(name, value, class_name) name = value,
#define KELMORA_FAULT_ENUMERATOR(name, value, class_name, kind) name = value,
typedef enum kelmora_code {
  KELMORA_CODE_LIST(KELMORA_CODE_ENUMERATOR, KELMORA_FAULT_ENUMERATOR)
} kelmora_code;
#undef KELMORA_CODE_ENUMERATOR
#undef KELMORA_FAULT_ENUMERATOR

/* A failure, in a struct that can grow: the caller states its size, as
 * zlib's callers state sizeof(z_stream). Declare one as
 *   kelmora_failure failure = KELMORA_FAILURE_INIT;
 * A size below this version's sizeof(kelmora_failure) is
 * KELMORA_ERR_ARGUMENT and the struct is not written; bytes beyond the fields
 * this library knows (a caller built with a later header) are set to 0. The
 * text stays in the caller's struct, so a failure needs no memory: running
 * out of it is reported like any other failure. The reserved fields are 0;
 * later versions may give them a meaning without a new size. */
typedef struct kelmora_failure {
  size_t size;       /* sizeof(kelmora_failure), set by the caller */
  kelmora_code code; /* KELMORA_OK where there was no failure */
  uint64_t offset;   /* byte offset, or KELMORA_NO_OFFSET */
  uint64_t line;     /* line of the inflated text from 1, or 0 */
  uint64_t column;   /* column from 1, or 0 */
  /* The tools' line, UTF-8, e.g. "EBase64Error: Füllbits ungleich null in
   * Zeile 3, Spalte 12"; empty for KELMORA_OK. */
  char text[512];
  uint64_t reserved[4];
} kelmora_failure;

#define KELMORA_FAILURE_INIT                                             \
  {                                                                      \
    sizeof(kelmora_failure), KELMORA_OK, KELMORA_NO_OFFSET, 0, 0, {0}, { \
      0                                                                  \
    }                                                                    \
  }

/* The encoder's options, a growable struct as kelmora_failure is: declare
 *   kelmora_encode_options options = KELMORA_ENCODE_OPTIONS_INIT;
 * and change what is to differ. A null pointer takes the defaults. */
typedef struct kelmora_encode_options {
  size_t size; /* sizeof(kelmora_encode_options), set by the caller */
  /* The threads an encoding may use, the caller's counted: 1 (the default)
   * keeps all of it on the caller's thread, N allows N - 1 threads of the
   * library's own for the duration of the call, 0 as many as the processors
   * this process may use. The result is the same whatever the count. */
  unsigned threads;
  unsigned reserved_flags;
  uint64_t reserved[4];
} kelmora_encode_options;

#define KELMORA_ENCODE_OPTIONS_INIT         \
  {                                         \
    sizeof(kelmora_encode_options), 1, 0, { \
      0                                     \
    }                                       \
  }

/* The version the library was built as, "1.3.0", and its number, 10300. */
KELMORA_API const char* KELMORA_CALL kelmora_version(void);
KELMORA_API unsigned long KELMORA_CALL kelmora_version_number(void);

/* The KELMORA_KEY_LENGTH bytes of the key the library, and the tools built
 * with it, were built with. */
KELMORA_API const uint8_t* KELMORA_CALL kelmora_built_in_key(void);

/* failure->text, or "" for a null pointer. */
KELMORA_API const char* KELMORA_CALL kelmora_failure_text(const kelmora_failure* failure);

/* The name of a code, e.g. "KELMORA_ERR_CHECKSUM"; "KELMORA_ERR_UNKNOWN" for
 * any int that is none. */
KELMORA_API const char* KELMORA_CALL kelmora_code_name(int code);

/* Encodes input_size bytes, a snapshot file's whole content, with the key of
 * key_size (KELMORA_KEY_LENGTH) bytes: *output receives exactly the bytes
 * KelmoraEnc writes for that file, *output_size their count. Free *output
 * with kelmora_free. An input whose text would be longer than
 * KELMORA_LARGEST_TEXT is refused before any work, with
 * KELMORA_ERR_TOO_LARGE. options may be NULL (the defaults: one thread). On
 * failure *output is NULL and *output_size 0. failure may be NULL. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_encode(const uint8_t* input, size_t input_size,
                                                     const uint8_t* key, size_t key_size,
                                                     const kelmora_encode_options* options,
                                                     uint8_t** output, size_t* output_size,
                                                     kelmora_failure* failure);

/* Frees what the library handed out; NULL is allowed. */
KELMORA_API void KELMORA_CALL kelmora_free(void* block);

/* Takes the encoded file piece by piece, in order. Answering non-zero stops
 * the encoding with KELMORA_ERR_CALLBACK. It must not throw or longjmp, and
 * a call from it into the encoder that called it is refused. */
typedef int(KELMORA_CALL* kelmora_output_callback)(void* context, const uint8_t* bytes,
                                                   size_t count);

typedef struct kelmora_encoder kelmora_encoder;

/* A streaming encoder: takes a snapshot file piece by piece and hands the
 * bytes of its .zlib file to callback (not NULL) as they are made, in memory
 * that stays the same whatever the file's size (only a run of CR/LF inside
 * the payload is held back, at one bit a byte, until a byte that ends it).
 * Together they are exactly the bytes kelmora_encode gives for the whole
 * file, however it is cut into pieces; the failures are its failures too,
 * each as soon as it is certain: KELMORA_ERR_TOO_LARGE by the feed that
 * passes the limit, KELMORA_ERR_NO_PAYLOAD by the finish. After a failure
 * what was handed on is no file, and the encoder answers every call with
 * the same failure. options may be NULL; the streaming encoder works on the
 * caller's thread whatever its threads. failure may be NULL. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_encoder_new(kelmora_encoder** encoder,
                                                          const uint8_t* key, size_t key_size,
                                                          const kelmora_encode_options* options,
                                                          kelmora_output_callback callback,
                                                          void* context, kelmora_failure* failure);

/* Feeds the next count bytes of the snapshot file. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_encoder_feed(kelmora_encoder* encoder,
                                                           const uint8_t* bytes, size_t count,
                                                           kelmora_failure* failure);

/* The file has ended: hands on the last bytes of the .zlib file. Further
 * feeds are KELMORA_ERR_ARGUMENT. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_encoder_finish(kelmora_encoder* encoder,
                                                             kelmora_failure* failure);

/* NULL is allowed; an encoder whose callback is running is not freed. */
KELMORA_API void KELMORA_CALL kelmora_encoder_free(kelmora_encoder* encoder);

/* Takes the payload piece by piece, in order. Answering non-zero stops the
 * decoding with KELMORA_ERR_CALLBACK. It must not throw or longjmp, and a
 * call from it into the decoder that called it is refused. */
typedef int(KELMORA_CALL* kelmora_payload_callback)(void* context, const uint8_t* bytes,
                                                    size_t count);

typedef struct kelmora_decoder kelmora_decoder;

/* A decoder that hands the payload to callback (NULL: the payload is only
 * checked, not kept). Memory stays constant whatever the size of the file.
 *
 * What it checks: the zlib header (deflate, a 32 KiB window, its check bits,
 * no preset dictionary), deflate data that inflates without fault (of any
 * compression level; the unused bits after the last block are not looked
 * at), the Adler-32 of the text, that nothing follows the stream, and that
 * the text is laid out exactly as KelmoraEnc lays it out: lines of 60 Base64
 * characters, each ending in LF, a shorter last line, no CR, zero fill bits
 * and "=" padding only where KelmoraEnc puts them. It cannot check the key: a file decoded with
 * another key than the one it was encoded with gives another payload without
 * any failure. Only a check against the source (kelmora_check_against)
 * finds that. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_new(kelmora_decoder** decoder,
                                                          const uint8_t* key, size_t key_size,
                                                          kelmora_payload_callback callback,
                                                          void* context);

/* Gives the next bytes of a source, up to capacity of them, into buffer and
 * answers their count: 0 only at the source's end. An answer above capacity
 * (KELMORA_SOURCE_FAILED) says the source cannot be read and stops the
 * check with KELMORA_ERR_CALLBACK. It must not throw or longjmp. */
typedef size_t(KELMORA_CALL* kelmora_source_callback)(void* context, uint8_t* buffer,
                                                      size_t capacity);
#define KELMORA_SOURCE_FAILED SIZE_MAX

/* A decoder that compares the payload with that of a source, as
 * kelmora_check_against does, reading the source through the callback piece
 * by piece as the payload arrives (and no further than the verdict needs:
 * the source may never end). The payload is not handed on. A difference is
 * reported as soon as it is certain, by a feed or by the finish; the lengths
 * by the finish. Memory stays constant whatever the sizes. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_new_comparing(kelmora_decoder** decoder,
                                                                    const uint8_t* key,
                                                                    size_t key_size,
                                                                    kelmora_source_callback source,
                                                                    void* context);

/* Feeds the next count bytes of a .zlib file. A fault of the zlib stream is
 * reported as soon as it is found; a fault of the text at the latest by
 * kelmora_decoder_finish, once the stream proved intact. After a failure the
 * decoder answers every call with the same failure. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_feed(kelmora_decoder* decoder,
                                                           const uint8_t* bytes, size_t count,
                                                           kelmora_failure* failure);

/* The file has ended: checks the end of the stream and of the text and hands
 * the last payload bytes on. Further feeds are KELMORA_ERR_ARGUMENT. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_finish(kelmora_decoder* decoder,
                                                             kelmora_failure* failure);

/* Bytes of the .zlib file taken so far: after a feed that answered
 * KELMORA_OK, every byte fed, also those zlib holds before they inflate to
 * text; after a failure, the bytes up to the one that failed. And payload
 * bytes handed to the callback so far: these lag behind the bytes taken,
 * since zlib and the Base64 lines hold back what is not whole yet; all of
 * them have been handed on once kelmora_decoder_finish answered KELMORA_OK. */
KELMORA_API uint64_t KELMORA_CALL kelmora_decoder_bytes_read(const kelmora_decoder* decoder);
KELMORA_API uint64_t KELMORA_CALL kelmora_decoder_payload_size(const kelmora_decoder* decoder);

/* NULL is allowed; a decoder whose callback is running is not freed. */
KELMORA_API void KELMORA_CALL kelmora_decoder_free(kelmora_decoder* decoder);

/* Decodes a whole .zlib file, checked as kelmora_decoder_new tells: *payload
 * receives the payload in a block from the library (free it with
 * kelmora_free; never NULL on success, also for an empty payload),
 * *payload_size its length. On failure *payload is NULL and *payload_size 0.
 * failure may be NULL. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_decode(const uint8_t* file, size_t file_size,
                                                     const uint8_t* key, size_t key_size,
                                                     uint8_t** payload, size_t* payload_size,
                                                     kelmora_failure* failure);

/* Checks a whole .zlib file, as kelmora_decoder_new tells. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_check(const uint8_t* file, size_t file_size,
                                                    const uint8_t* key, size_t key_size,
                                                    kelmora_failure* failure);

/* Checks a whole .zlib file and that its payload is that of source: the
 * source's bytes without a leading byte-order mark and trailing CR/LF. The
 * first differing payload offset is the failure's offset. This also finds a
 * wrong key. */
KELMORA_API kelmora_code KELMORA_CALL kelmora_check_against(const uint8_t* file, size_t file_size,
                                                            const uint8_t* source,
                                                            size_t source_size, const uint8_t* key,
                                                            size_t key_size,
                                                            kelmora_failure* failure);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using,modernize-deprecated-headers) */

#endif /* KELMORA_H */
