#pragma once
// Installing a plug-in from a folder or a ZIP archive: unpacked or copied into a hidden
// staging folder inside the plug-ins folder, checked like any installed plug-in, then moved
// into place under its id in one rename that never replaces anything.

#include <expected>
#include <filesystem>
#include <string>

#include "app/tools/plugins/manifest.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::plugins {

// ".staging-" and 12 random hex digits; not created.
std::expected<std::filesystem::path, std::string> staging_path(const std::filesystem::path& plugins);

// The whole installation into `plugins` (created when missing). On failure the staging folder
// is gone and the plug-ins folder is as it was.
std::expected<Manifest, std::string> install(const std::filesystem::path& source,
                                             const std::filesystem::path& plugins);

// Checks the unpacked root, makes its programs executable and renames it to plugins/<id>.
std::expected<Manifest, std::string> finish_install(const std::filesystem::path& root,
                                                    const std::filesystem::path& staging,
                                                    const std::filesystem::path& plugins);

// The rename itself: fails with the already-installed message when anything (even an empty
// folder made a moment ago) has the destination's name.
std::expected<void, std::string> move_into_place(const std::filesystem::path& root,
                                                 const std::filesystem::path& destination,
                                                 const std::string& id);

// install() into plugins_dir(), then the registry rescanned, the grants of the id cleaned and
// the plug-in selected in the manager. The success message (also the manager's notice) or the
// failure. UI thread.
std::expected<std::string, std::string> install_and_report(app::QuorselApp& app,
                                                           const std::filesystem::path& source);

}  // namespace tirven::plugins
