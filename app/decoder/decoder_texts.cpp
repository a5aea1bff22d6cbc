#include "app/decoder/decoder_texts.h"

namespace kelmora {

namespace {

// KELMORA_VERSION comes from the project's version in CMake.
constexpr char kVersion[] = KELMORA_VERSION;

}  // namespace

// One line of at most 79 characters, like every line of the help.
const char16_t kDecoderUsageLine[] =
    u"Aufruf: KelmoraDec [-f] [-o PFAD] DATEI.zlib | --check DATEI.zlib [QUELLE] | -h";

// Lines of at most 79 characters: an 80-column console would break longer
// ones.
const char16_t kDecoderHelpText[] =
    u"Aufruf: KelmoraDec [OPTIONEN] DATEI.zlib\n"
    u"        KelmoraDec --check DATEI.zlib [QUELLE]\n"
    u"\n"
    u"Kelmora-Snapshot-Dekoder: macht die Kodierung von KelmoraEnc rückgängig.\n"
    u"Er entpackt den zlib-Stream, liest die Base64-Zeilen, zieht den Schlüssel ab\n"
    u"und speichert die Nutzdaten in DATEI (der Pfad ohne \".zlib\").\n"
    u"\n"
    u"Optionen:\n"
    u"  -o, --output PFAD  Nutzdaten nach PFAD schreiben; \"-o -\" schreibt sie auf\n"
    u"                     die Standardausgabe, alle Meldungen gehen dann auf die\n"
    u"                     Standardfehlerausgabe. Nötig, wenn DATEI nicht auf\n"
    u"                     \".zlib\" endet.\n"
    u"  -f, --force        Eine vorhandene Ausgabedatei ersetzen (sicher: neue Datei\n"
    u"                     daneben, dann umbenannt; ein Gerät wie /dev/null wird\n"
    u"                     direkt beschrieben). Ohne -f bleibt jede vorhandene\n"
    u"                     Ausgabe unberührt, auch eine, die während des Laufs\n"
    u"                     entsteht, und der Aufruf schlägt fehl.\n"
    u"      --check        Nichts schreiben, nur DATEI.zlib vollständig prüfen; mit\n"
    u"                     QUELLE auch prüfen, ob sie genau die Nutzdaten von QUELLE\n"
    u"                     enthält.\n"
    u"  -h, --help         Diese Hilfe zeigen.\n"
    u"      --version      Die Version zeigen.\n"
    u"  --                 Alles danach ist ein Dateiname, auch wenn es mit \"-\"\n"
    u"                     beginnt.\n"
    u"\n"
    u"Die Nutzdaten sind, was KelmoraEnc von der Quelle behalten hat: eine\n"
    u"Bytereihenfolge-Marke am Anfang (erstes Byte 0xEF, drei Bytes) und CR/LF am\n"
    u"Ende hat schon KelmoraEnc entfernt. Sie sind endgültig verloren und kommen\n"
    u"nicht zurück.\n"
    u"\n"
    u"Gelesen wird streng: nur genau das, was KelmoraEnc schreibt, gilt als gültig.\n"
    u"Jeder Fehler wird mit Byte-Offset oder Zeile genannt. Ein Fehler lässt eine\n"
    u"vorhandene Ausgabedatei unverändert und hinterlässt keine neue. Bei \"-o -\"\n"
    u"kann vor einem Fehler schon ein Teil der Nutzdaten ausgegeben sein; der\n"
    u"Exit-Status zeigt ihn an.\n"
    u"\n"
    u"Dauert ein Lauf länger als etwa eine Sekunde, zeigt die Standardfehlerausgabe\n"
    u"den gelesenen Anteil der Eingabe (\"Gelesen: 42 %\"), nur in einem Terminal\n"
    u"oder einer Konsole; vor der Ergebniszeile wird die Anzeige gelöscht. Unter\n"
    u"Windows wartet KelmoraDec am Ende auf die Eingabetaste, wenn das\n"
    u"Konsolenfenster nur für ihn geöffnet wurde (Doppelklick, Datei auf das\n"
    u"Programm gezogen).\n"
    u"\n"
    u"Beispiele:\n"
    u"  KelmoraDec bericht.txt.zlib              schreibt bericht.txt\n"
    u"  KelmoraDec -o kopie.txt bericht.txt.zlib schreibt kopie.txt\n"
    u"  KelmoraDec --check bericht.txt.zlib bericht.txt\n"
    u"\n"
    u"Exit-Status: 0 bei Erfolg, 1 bei einem Fehler, 2 bei falschem Aufruf.\n";

Text DecoderVersionLine() {
  return u"KelmoraDec " + AsciiText(kVersion);
}

}  // namespace kelmora
