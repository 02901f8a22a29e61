#include "tools/qpk/folder_walk.h"

#include <algorithm>
#include <system_error>

#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"

namespace qpk {

namespace fs = std::filesystem;

bool WalkFolder(const fs::path& root, const fs::path& out, bool warn,
                std::vector<FolderEntry>& items) {
  std::error_code error;
  const bool outExists = fs::exists(out, error);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    FolderEntry item;
    item.path = path;
    for (const fs::path& part : path.lexically_relative(root)) {
      item.components.push_back(part.string());
      item.name += "\\" + item.components.back();
    }
    std::error_code statusError;
    const fs::file_status link = it->symlink_status(statusError);
    const fs::file_status target = it->status(statusError);
    if (fs::is_directory(link)) {
      item.directory = true;
    } else if (fs::is_regular_file(target)) {
      // A link to a file is packed as the file it points to.
      if (outExists && fs::equivalent(path, out, statusError)) continue;
      item.size = fs::file_size(path, statusError);
      if (statusError) {
        Fail("%s: cannot read its size: %s", path.string().c_str(), statusError.message().c_str());
        return false;
      }
    } else {
      // Links to directories are not followed (they could lead in circles or out of the
      // folder); devices, pipes and broken links have no content to pack.
      if (warn) {
        Warn("warning: %s: %s; left out", Printable(path.string()).c_str(),
             fs::is_directory(target) ? "a link to a directory" : "not a file or directory");
      }
      continue;
    }
    items.push_back(std::move(item));
  }
  if (error) {
    // The entry that could not be listed is the last directory reached, or the folder itself.
    const fs::path& where = !items.empty() && items.back().directory ? items.back().path : root;
    Fail("%s: cannot list: %s", where.string().c_str(), error.message().c_str());
    return false;
  }
  std::sort(items.begin(), items.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.components < b.components; });
  return true;
}

}  // namespace qpk
