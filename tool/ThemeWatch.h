// SPDX-License-Identifier: MIT
#pragma once
// What compile --watch waits on: the files a theme folder's compile reads (its "Theme.Dat" and
// every file its media lines name, found or not), through inotify, with one watch per folder
// that holds such a name, however many names it holds. SIGINT and SIGTERM are held back from the
// process while it lives, so that a run is never cut short, and end the wait instead.

#include <cstdint>
#include <map>
#include <set>
#include <string>

class ThemeWatch {
public:
    // Blocks SIGINT and SIGTERM for the process. Throws FileError when inotify or the signals
    // cannot be had.
    ThemeWatch();
    ~ThemeWatch();
    ThemeWatch(const ThemeWatch&) = delete;
    ThemeWatch& operator=(const ThemeWatch&) = delete;

    // Watches the files a compile of `folder` reads now: its definition file and the path of
    // each media line; where a file's folder is missing, the nearest folder above it that exists,
    // for the name that leads down to it. Watches no longer needed are dropped. Throws FileError
    // when a folder cannot be watched.
    void WatchTheme(const std::string& folder);
    // How many folders are watched.
    size_t Folders() const { return names_.size(); }

    enum class Outcome { Changed, Stopped };
    // Waits until a watched file has changed (also before this call, since WatchTheme) and then
    // nothing watched for `quietMs`; or until SIGINT or SIGTERM, which is taken. Throws FileError.
    Outcome WaitForChange(int quietMs);

private:
    void Release();
    // Whether the event named `name` in the folder of watch `watch` is about a watched file.
    bool Watched(int watch, const char* name) const;
    // Reads the events there are; true when one was about a watched file.
    bool ReadEvents();

    int inotify_ = -1;
    int signals_ = -1;
    bool blocked_ = false;
    std::map<int, std::set<std::string>> names_; // watch -> the names watched in its folder
    std::map<std::string, std::set<std::string>> wanted_; // folder -> names, by WatchTheme
};
