#include "shell/gtk/font_aliases.hpp"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <array>
#include <string>

namespace shell {
namespace {

// The desktop systems' own sans-serif families, which the bundle's pages name before "sans-serif"
// (every stack they appear in ends in it). The engine rejects each one that fontconfig only
// substitutes, one slow lookup after the other, and lands on "sans-serif" anyway; renamed up front,
// the first one resolves at once.
constexpr std::array<const char*, 7> kSystemSans = {
    "-apple-system", "BlinkMacSystemFont", "system-ui", "SF Pro Text",
    "Helvetica Neue", "Helvetica", "Arial"};

// What they are renamed to: the first installed sans with Arial's metrics. The pages were laid out
// on systems whose sans-serif has those; the usual default here is wider, and a price in a chart tag
// of fixed width would run past the canvas. Without any of them, "sans-serif".
constexpr std::array<const char*, 3> kArialMetric = {"Arial", "Liberation Sans", "Arimo"};

bool installed(FcConfig* config, const char* family) {
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString,
                                      reinterpret_cast<const FcChar8*>(family), nullptr);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

std::string config_text(const char* own_file) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  FcConfig* system = FcInitLoadConfigAndFonts();
  const char* target = "sans-serif";
  for (const char* family : kArialMetric) {
    if (system && installed(system, family)) {
      target = family;
      break;
    }
  }
  char* to = g_markup_escape_text(target, -1);
  for (const char* family : kSystemSans) {
    if (system && installed(system, family)) continue;
    char* name = g_markup_escape_text(family, -1);
    xml += std::string("  <match target=\"pattern\"><test name=\"family\"><string>") + name +
           "</string></test><edit name=\"family\" mode=\"assign\" binding=\"same\">"
           "<string>" + to + "</string></edit></match>\n";
    g_free(name);
  }
  g_free(to);
  if (system) FcConfigDestroy(system);
  // The renaming must come first: the system's rules then treat it as the family it names.
  const char* user = g_getenv("FONTCONFIG_FILE");
  const bool users = user && *user && g_strcmp0(user, own_file) != 0;
  char* base = g_markup_escape_text(users ? user : "fonts.conf", -1);
  xml += std::string("  <include ignore_missing=\"yes\">") + base + "</include>\n</fontconfig>\n";
  g_free(base);
  return xml;
}

}  // namespace

void give_font_aliases(const std::string& dir) {
  char* file = g_build_filename(dir.c_str(), "fonts.conf", nullptr);
  const std::string text = config_text(file);
  gchar* old = nullptr;
  gsize old_len = 0;
  const bool same = g_file_get_contents(file, &old, &old_len, nullptr) && text == std::string(old, old_len);
  g_free(old);
  if (same || (g_mkdir_with_parents(dir.c_str(), 0700) == 0 &&
               g_file_set_contents(file, text.c_str(), static_cast<gssize>(text.size()), nullptr)))
    g_setenv("FONTCONFIG_FILE", file, TRUE);
  g_free(file);
}

}  // namespace shell
