#pragma once
// Finding the media file of an AAF file source mob from its locator path: the path itself, a file
// of the same name beside the AAF or in its usual media folders, or one found anywhere under the
// AAF's folder (an index built once per import).

#include "aaf/reconform/aaf_import_context.h"

#include <string>

// The media path for one locator (a file:// URL or a plain path), or empty.
std::string LocateExternalMedia(AafImportContext& context, const std::string& locatorPath);

// A file URL as a path: the "file:///", "file://localhost/" or "file://" prefix removed, a "/" put in
// front of a path left without one and without a drive, and %XX escapes decoded.
std::string DecodeFileUrl(const std::string& text);

// `text` without `prefix` when it starts with it, letters compared without case.
std::string StripPrefixIgnoreCase(const std::string& text, const std::string& prefix);

// Indexes the sound files under the AAF's folder (four levels of folders deep, 200,000 files at
// most) by MediaKeyForPath; the first file found keeps a name. Once per import.
void IndexMediaFolder(AafImportContext& context);

// The last component of a path ("/" or "\" separated), lower-cased.
std::string MediaKeyForPath(const std::string& path);
