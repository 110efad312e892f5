#include "shell/SiblingWriter.h"

#include <QString>
#include <QStringList>
#include <string>
#include <system_error>

#include "util/DurableFile.h"
#include "util/RegularFile.h"

namespace ferrolite {

bool RegisterWithWriter(const std::filesystem::path& mainExe, const std::filesystem::path& tocFile) {
  std::error_code ec;
  if (mainExe.empty() || !std::filesystem::is_regular_file(mainExe, ec)) return false;
  const std::filesystem::path list = mainExe.parent_path() / kWriterListName;

  const RegularFileText old = ReadRegularFile(list, kWriterListLimit);
  if (old.problem.kind != FileProblem::Kind::None && old.problem.kind != FileProblem::Kind::Missing) return false;
  const QString text = QString::fromUtf8(old.text.data(), static_cast<qsizetype>(old.text.size()));
  const QString lineEnd = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");

  const QString name = QString::fromStdString(tocFile.string());
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // the last line's end
  QStringList kept;
  for (QString line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.compare(name, Qt::CaseInsensitive) != 0) kept.append(line);
  }
  kept.append(name);
  const QByteArray bytes = (kept.join(lineEnd) + lineEnd).toUtf8();
  return ReplaceFileDurably(list, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace ferrolite
