// The messages that name a file or quote the system's text for an error: the
// only ones that ask the platform, kept apart so that code raising the others
// (the library's encoder and decoder) needs no file service.
#include "core/messages.h"

#include "platform/errors.h"

namespace kelmora {

Text OsErrorText(int osErrorCode) {
  Text text = platform::SystemErrorText(osErrorCode);
  while (!text.empty() && (text.back() == u'.' || text.back() <= u' ')) text.pop_back();
  return text;
}

EFOpenError MakeOpenError(const Text& name, int osErrorCode) {
  return EFOpenError(u"Datei " + platform::ExpandFullPath(name) + u" kann nicht geöffnet werden. " +
                     OsErrorText(osErrorCode));
}

EFCreateError MakeCreateError(const Text& name, int osErrorCode) {
  return EFCreateError(u"Datei \"" + platform::ExpandFullPath(name) +
                       u"\" kann nicht erstellt werden. " + OsErrorText(osErrorCode));
}

EWriteError MakeWriteErrorBackupKept(const Text& backupPath) {
  return EWriteError(u"Stream-Schreibfehler; der alte Inhalt liegt in \"" +
                     platform::ExpandFullPath(backupPath) + u"\"");
}

EWriteError MakeNoLastingBackupPlaceError(const Text& temporaryFolder) {
  return EWriteError(
      u"Keine Sicherungskopie möglich: der Ordner der Ausgabe nimmt keine Datei an, und \"" +
      temporaryFolder +
      u"\" liegt nur im Arbeitsspeicher; TMPDIR auf einen Ordner auf der Festplatte setzen");
}

Text EarlierBackupLine(const Text& backupPath) {
  return u"Sicherungskopie eines abgebrochenen Laufs liegt noch in \"" +
         platform::ExpandFullPath(backupPath) + u"\"";
}

}  // namespace kelmora
