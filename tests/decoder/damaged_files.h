#pragma once

// Damaged .zlib files, each with the line KelmoraDec prints for it (UTF-8).
// The decoder's engine and the library's C API are both checked against this
// one table; each passes a good file of its own making to damage.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelmora::test {

using Bytes = std::vector<std::uint8_t>;

struct DamagedFile {
  const char* rule;
  Bytes file;
  const char* className;
  std::string message;
};

// Any text as one zlib stream, made by zlib itself.
inline Bytes ZlibOf(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
               static_cast<uLong>(text.size())) != Z_OK) {
    throw std::runtime_error("compress");
  }
  out.resize(size);
  return out;
}

namespace damaged {

// The Adler-32 trailer of a zlib stream, most significant byte first.
inline std::uint32_t StoredAdler(const Bytes& file) {
  const std::size_t n = file.size();
  return std::uint32_t{file[n - 4]} << 24 | std::uint32_t{file[n - 3]} << 16 |
         std::uint32_t{file[n - 2]} << 8 | file[n - 1];
}

inline std::string Hex(std::uint32_t value) {
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 15];
  return text;
}

inline std::string WrongAdler(const Bytes& good) {
  return "Adler-32-Prüfsumme falsch bei Byte-Offset " + std::to_string(good.size() - 4) +
         ": gespeichert " + Hex(StoredAdler(good) ^ 1) + ", berechnet " + Hex(StoredAdler(good));
}

inline Bytes Changed(Bytes file, std::size_t at, std::uint8_t value) {
  file.at(at) = value;
  return file;
}

inline Bytes LastBitFlipped(Bytes file) {
  file.back() ^= 1;
  return file;
}

inline Bytes Cut(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

inline Bytes Appended(Bytes file, std::uint8_t value) {
  file.push_back(value);
  return file;
}

}  // namespace damaged

// good: a whole .zlib file of some hundred bytes, as the encoder writes it.
inline std::vector<DamagedFile> DamagedFiles(const Bytes& good) {
  // The helpers' own names, ahead of any a test's other headers declare.
  using damaged::Appended;
  using damaged::Changed;
  using damaged::Cut;
  using damaged::LastBitFlipped;
  using damaged::WrongAdler;
  const std::size_t n = good.size();
  const std::string line60(60, 'A');
  const std::string line56(56, 'A');
  const Bytes wrongText = ZlibOf("QU*D\n");
  const char* zlibFault = "EZDecompressionError";
  const char* textFault = "EBase64Error";
  return {
      {"wrong method", Changed(Changed(good, 0, 0x79), 1, 0x18), zlibFault,
       "Keine zlib-Daten: Kompressionsmethode 9 statt 8 (Deflate) bei Byte-Offset 0"},
      {"wrong window", Changed(Changed(good, 0, 0x68), 1, 0x05), zlibFault,
       "Keine zlib-Daten: Fenstergröße 2^14 statt 2^15 Bytes bei Byte-Offset 0"},
      {"header check bits", Changed(good, 1, 0x9D), zlibFault,
       "Keine zlib-Daten: Prüfbits des Kopfes falsch bei Byte-Offset 1"},
      {"preset dictionary", Changed(good, 1, 0x20), zlibFault,
       "Keine zlib-Daten: verlangt ein voreingestelltes Wörterbuch bei Byte-Offset 1"},
      // Block type 3 does not exist: the first deflate byte is wrong.
      {"damaged deflate", Changed(good, 2, 0x07), zlibFault,
       "Deflate-Daten beschädigt bei Byte-Offset 2 (invalid block type)"},
      {"wrong Adler-32", LastBitFlipped(good), zlibFault, WrongAdler(good)},
      {"empty file", Bytes(), zlibFault, "zlib-Daten enden vorzeitig bei Byte-Offset 0"},
      {"ends in the header", Cut(good, 1), zlibFault,
       "zlib-Daten enden vorzeitig bei Byte-Offset 1"},
      {"ends in the deflate data", Cut(good, n / 2), zlibFault,
       "zlib-Daten enden vorzeitig bei Byte-Offset " + std::to_string(n / 2)},
      {"ends in the trailer", Cut(good, n - 1), zlibFault,
       "zlib-Daten enden vorzeitig bei Byte-Offset " + std::to_string(n - 1)},
      {"bytes after the end", Appended(good, 0), zlibFault,
       "Weitere Daten nach dem Ende der zlib-Daten bei Byte-Offset " + std::to_string(n)},
      // A damaged stream explains a damaged text: the stream's fault is named.
      {"text fault behind a wrong checksum", LastBitFlipped(wrongText), zlibFault,
       WrongAdler(wrongText)},
      {"character outside the alphabet", wrongText, textFault,
       "Ungültiges Zeichen 0x2A in Zeile 1, Spalte 3"},
      {"character in a full line", ZlibOf(line60 + "\n" + std::string(59, 'A') + "\xC3\n\n"),
       textFault, "Ungültiges Zeichen 0xC3 in Zeile 2, Spalte 60"},
      // Whole lines take a faster road; a stray character anywhere in one
      // must leave it.
      {"character early in a full line",
       ZlibOf(std::string(1, '\x80') + std::string(59, 'A') + "\n\n"), textFault,
       "Ungültiges Zeichen 0x80 in Zeile 1, Spalte 1"},
      {"character mid-line", ZlibOf(std::string(16, 'A') + "-" + std::string(43, 'A') + "\n\n"),
       textFault, "Ungültiges Zeichen 0x2D in Zeile 1, Spalte 17"},
      {"line feed inside 60 characters",
       ZlibOf(std::string(40, 'A') + "\n" + std::string(19, 'A') + "\n\n"), textFault,
       "Text nach der letzten Zeile (Zeile 2)"},
      {"CR before LF", ZlibOf("QUJD\r\n"), textFault, "Wagenrücklauf (CR) in Zeile 1, Spalte 5"},
      {"CR after a full line", ZlibOf(line60 + "\r\n\n"), textFault,
       "Wagenrücklauf (CR) in Zeile 1, Spalte 61"},
      {"line too long", ZlibOf(std::string(64, 'A') + "\n"), textFault,
       "Zeile 1 ist länger als 60 Zeichen"},
      {"line of a wrong length", ZlibOf(line60 + "\nQUJDRA\n"), textFault,
       "Zeile 2 hat die falsche Länge (6 Zeichen)"},
      {"short line that is not the last", ZlibOf("QUJD\nQUJD\n"), textFault,
       "Text nach der letzten Zeile (Zeile 2)"},
      {"padding inside a line", ZlibOf("QQ==QUJD\n"), textFault,
       "Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 3"},
      {"padding after a break that is no 15th group", ZlibOf(line60 + "\n==\n"), textFault,
       "Füllzeichen \"=\" an falscher Stelle in Zeile 2, Spalte 1"},
      {"padding split over a break", ZlibOf("QQ=\n=\n"), textFault,
       "Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 3"},
      {"wrong padding after a 58-character line", ZlibOf(line56 + "QQ\n=\n"), textFault,
       "Zeile 2 muss aus genau 2 Füllzeichen \"=\" bestehen"},
      {"padding kept on a 58-character line", ZlibOf(line56 + "QQ==\n"), textFault,
       "Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 59"},
      {"missing padding line", ZlibOf(line56 + "QUI\n"), textFault,
       "Zeile 2 muss aus genau 1 Füllzeichen \"=\" bestehen"},
      {"fill bits of a 1-byte group", ZlibOf("QR==\n"), textFault,
       "Füllbits ungleich null in Zeile 1, Spalte 2"},
      {"fill bits of a 2-byte group", ZlibOf("QUJ=\n"), textFault,
       "Füllbits ungleich null in Zeile 1, Spalte 3"},
      {"fill bits before a padding line", ZlibOf(line56 + "QR\n==\n"), textFault,
       "Füllbits ungleich null in Zeile 1, Spalte 58"},
      {"empty text", ZlibOf(""), textFault, "Zeilenvorschub am Ende fehlt (Zeile 1)"},
      {"missing final LF", ZlibOf("QUJD"), textFault, "Zeilenvorschub am Ende fehlt (Zeile 1)"},
      {"missing final empty line", ZlibOf(line60 + "\n"), textFault,
       "Zeilenvorschub am Ende fehlt (Zeile 2)"},
      {"line after the final LF", ZlibOf("\n\n"), textFault,
       "Text nach der letzten Zeile (Zeile 2)"},
      {"text after the padding line", ZlibOf(line56 + "QQ\n==\nA"), textFault,
       "Text nach der letzten Zeile (Zeile 3)"},
  };
}

}  // namespace kelmora::test
