#include "app/decoder/decoder_texts.h"

namespace kelmora {

namespace {

// KELMORA_VERSION comes from the project's version in CMake.
constexpr char kVersion[] = KELMORA_VERSION;

}  // namespace

const char16_t kDecoderUsageLine[] =
    u"Aufruf: KelmoraDec [-f] [-o AUSGABE] DATEI.zlib | KelmoraDec --check DATEI.zlib [QUELLE]"
    u" | KelmoraDec --help";

const char16_t kDecoderHelpText[] =
    u"Aufruf: KelmoraDec [OPTIONEN] DATEI.zlib\n"
    u"        KelmoraDec --check DATEI.zlib [QUELLE]\n"
    u"\n"
    u"Kelmora-Snapshot-Dekoder: macht die Kodierung von KelmoraEnc rückgängig. Er entpackt\n"
    u"den zlib-Stream, liest die Base64-Zeilen, zieht den Schlüssel ab und speichert die\n"
    u"Nutzdaten in DATEI (der Pfad ohne \".zlib\").\n"
    u"\n"
    u"Optionen:\n"
    u"  -o, --output PFAD  Nutzdaten nach PFAD schreiben; \"-o -\" schreibt sie auf die\n"
    u"                     Standardausgabe, alle Meldungen gehen dann auf die\n"
    u"                     Standardfehlerausgabe. Nötig, wenn DATEI nicht auf \".zlib\" endet.\n"
    u"  -f, --force        Eine vorhandene Ausgabedatei ersetzen (sicher: neue Datei\n"
    u"                     daneben, dann umbenannt; ein Gerät wie /dev/null wird direkt\n"
    u"                     beschrieben). Ohne -f bleibt jede vorhandene Ausgabe\n"
    u"                     unberührt, auch eine, die während des Laufs entsteht, und\n"
    u"                     der Aufruf schlägt fehl.\n"
    u"      --check        Nichts schreiben, nur DATEI.zlib vollständig prüfen; mit QUELLE\n"
    u"                     auch prüfen, ob sie genau die Nutzdaten von QUELLE enthält.\n"
    u"  -h, --help         Diese Hilfe zeigen.\n"
    u"      --version      Die Version zeigen.\n"
    u"  --                 Alles danach ist ein Dateiname, auch wenn es mit \"-\" beginnt.\n"
    u"\n"
    u"Die Nutzdaten sind, was KelmoraEnc von der Quelle behalten hat: eine\n"
    u"Bytereihenfolge-Marke am Anfang (erstes Byte 0xEF, drei Bytes) und CR/LF am Ende hat\n"
    u"schon KelmoraEnc entfernt. Sie sind endgültig verloren und kommen nicht zurück.\n"
    u"\n"
    u"Gelesen wird streng: nur genau das, was KelmoraEnc schreibt, gilt als gültig. Jeder\n"
    u"Fehler wird mit Byte-Offset oder Zeile genannt. Ein Fehler lässt eine vorhandene\n"
    u"Ausgabedatei unverändert und hinterlässt keine neue. Bei \"-o -\" kann vor einem\n"
    u"Fehler schon ein Teil der Nutzdaten ausgegeben sein; der Exit-Status zeigt ihn an.\n"
    u"\n"
    u"Dauert ein Lauf länger als etwa eine Sekunde, zeigt die Standardfehlerausgabe den\n"
    u"gelesenen Anteil der Eingabe (\"Gelesen: 42 %\"), nur in einem Terminal oder einer\n"
    u"Konsole; vor der Ergebniszeile wird die Anzeige gelöscht. Unter Windows wartet\n"
    u"KelmoraDec am Ende auf die Eingabetaste, wenn das Konsolenfenster nur für ihn\n"
    u"geöffnet wurde (Doppelklick, Datei auf das Programm gezogen).\n"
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
