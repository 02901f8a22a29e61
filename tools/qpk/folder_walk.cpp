#include "tools/qpk/folder_walk.h"

#include <algorithm>
#include <system_error>

#include "tools/qpk/commands.h"
#include "tools/qpk/name_report.h"

namespace qpk {

namespace fs = std::filesystem;

namespace {

// The most links followed one after another before a chain counts as a loop (as the system's
// own limit, ELOOP, comes after 40).
constexpr int MAX_LINK_HOPS = 40;

// Where a link leads, hop by hop as its targets are written: "b", or "b -> ../c -> /d/e" for a
// chain of links.
std::string LinkChain(const fs::path& link) {
  std::string chain;
  fs::path at = link;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) break;
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    chain += (chain.empty() ? "" : " -> ") + target.string();
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return Printable(chain);
}

// True when `path`, every link in it resolved, lies below the folder `root` (resolved too).
bool LeadsInside(const fs::path& path, const fs::path& resolvedRoot) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  if (error || resolvedRoot.empty()) return false;
  auto mismatch =
      std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end());
  return mismatch.first == resolvedRoot.end() && mismatch.second != resolved.end();
}

}  // namespace

bool WalkFolder(const fs::path& root, const fs::path& out, bool warn,
                std::vector<FolderEntry>& items, OutsideLinks outside) {
  std::error_code error;
  const bool outExists = fs::exists(out, error);
  const fs::path resolvedRoot = fs::canonical(root, error);
  bool refused = false;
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
    const bool isLink = fs::is_symlink(link);
    const std::string shown = Printable(path.string());
    if (fs::is_directory(link)) {
      item.directory = true;
    } else if (fs::is_regular_file(target)) {
      if (outExists && fs::equivalent(path, out, statusError)) continue;
      if (isLink) {
        // A link to a file is packed as the file it leads to: inside the folder, or anywhere
        // when links are to be followed.
        if (!LeadsInside(path, resolvedRoot) && outside == OutsideLinks::kRefuse) {
          Fail(
              "%s: a link to %s, which leads outside %s; refused (--follow-links packs the file "
              "it leads to)",
              shown.c_str(), LinkChain(path).c_str(), Printable(root.string()).c_str());
          refused = true;
          continue;
        }
        if (warn) {
          Warn("warning: %s: a link to %s; packed as the file it leads to", shown.c_str(),
               LinkChain(path).c_str());
        }
      }
      item.size = fs::file_size(path, statusError);
      if (statusError) {
        Fail("%s: cannot read its size: %s", path.string().c_str(), statusError.message().c_str());
        return false;
      }
    } else {
      // Links to directories are not followed (they could lead in circles or out of the
      // folder); devices, pipes and broken links have no content to pack.
      if (warn) {
        const char* what = fs::is_directory(target) ? "a directory, never followed"
                           : fs::exists(target)     ? "not a file or directory"
                                                    : "which leads to nothing";
        if (isLink) {
          Warn("warning: %s: a link to %s, %s; left out", shown.c_str(), LinkChain(path).c_str(),
               what);
        } else {
          Warn("warning: %s: not a file or directory; left out", shown.c_str());
        }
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
  if (refused) return false;
  std::sort(items.begin(), items.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.components < b.components; });
  return true;
}

}  // namespace qpk
