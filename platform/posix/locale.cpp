#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/default_locale.h"
#include "platform/posix/locale_formats.h"
#include "platform/process.h"

namespace corvane::platform {

namespace {

// One piece of a strftime format: a literal byte or a conversion such as %d or %-m.
struct FormatToken {
  bool is_field = false;
  char literal = 0;
  char conversion = 0;
  char modifier = 0;  // 'E', 'O' or 0
  char flag = 0;      // '-', '_', '0', '^', '#' or 0
};

// Cuts a format into tokens, replacing the composite conversions (%D, %F, %T, %R, %r, %x,
// %X) by what they stand for. A locale format that names itself (D_FMT holding %x) expands
// to nothing at the inner mention.
class FormatExpander {
 public:
  explicit FormatExpander(const LocaleTexts& texts) : texts_(texts) {}

  std::vector<FormatToken> Expand(std::string_view format) {
    std::vector<FormatToken> tokens;
    Append(format, tokens);
    return tokens;
  }

 private:
  // Expands a locale's own format (%x, %X, %r) unless it is already being expanded.
  void AppendLocaleFormat(char conversion, std::string_view format,
                          std::vector<FormatToken>& tokens) {
    if (expanding_.find(conversion) != std::string::npos) return;
    expanding_ += conversion;
    Append(format, tokens);
    expanding_.pop_back();
  }

  void Append(std::string_view format, std::vector<FormatToken>& tokens) {
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%') {
        tokens.push_back(Literal(format[i]));
        continue;
      }
      FormatToken field;
      field.is_field = true;
      std::size_t j = i + 1;
      while (j < format.size() &&
             std::string_view("-_0^#").find(format[j]) != std::string_view::npos) {
        field.flag = format[j++];
      }
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
      if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) field.modifier = format[j++];
      if (j >= format.size()) {
        tokens.push_back(Literal('%'));
        continue;
      }
      field.conversion = format[j];
      i = j;
      switch (field.conversion) {
        case '%':
          tokens.push_back(Literal('%'));
          break;
        case 'n':
          tokens.push_back(Literal('\n'));
          break;
        case 't':
          tokens.push_back(Literal('\t'));
          break;
        case 'D':
          Append("%m/%d/%y", tokens);
          break;
        case 'F':
          Append("%Y-%m-%d", tokens);
          break;
        case 'x':
          AppendLocaleFormat('x', texts_.date_format, tokens);
          break;
        case 'T':
          Append("%H:%M:%S", tokens);
          break;
        case 'R':
          Append("%H:%M", tokens);
          break;
        case 'r':
          AppendLocaleFormat('r',
                             texts_.time_format_am_pm.empty()
                                 ? std::string_view("%I:%M:%S %p")
                                 : std::string_view(texts_.time_format_am_pm),
                             tokens);
          break;
        case 'X':
          AppendLocaleFormat('X', texts_.time_format, tokens);
          break;
        default:
          tokens.push_back(field);
          break;
      }
    }
  }

  static FormatToken Literal(char c) {
    FormatToken token;
    token.literal = c;
    return token;
  }

  const LocaleTexts& texts_;
  std::string expanding_;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The Windows-style letters for a day, month or year field; empty for any other field.
std::string_view DatePatternLetters(const FormatToken& field) {
  const bool unpadded = field.flag == '-' || field.flag == '_';
  switch (field.conversion) {
    case 'd':
      return unpadded ? "d" : "dd";
    case 'e':
      return field.flag == '0' ? "dd" : "d";
    case 'm':
      return unpadded ? "M" : "MM";
    case 'b':
    case 'h':
      return "MMM";
    case 'B':
      return "MMMM";
    case 'y':
      return field.modifier == 'E' ? "ee" : "yy";
    case 'Y':
      return field.modifier == 'E' ? "ggee" : "yyyy";
    case 'C':
      return field.modifier == 'E' ? "gg" : "yy";
    case 'G':
      return "yyyy";
    case 'g':
      return "yy";
    default:
      return {};
  }
}

bool IsDateField(const FormatToken& token) {
  return token.is_field && !DatePatternLetters(token).empty();
}

// Fields between which a date separator is looked for; the century joins the year it
// precedes ("%C%y") and separates nothing.
bool IsDateSeparatorField(const FormatToken& token) {
  return IsDateField(token) && token.conversion != 'C';
}

bool IsTimeField(const FormatToken& token) {
  return token.is_field &&
         std::string_view("HIklMS").find(token.conversion) != std::string_view::npos;
}

// The first byte between the first two matching fields that is not a letter or a blank.
// None, or the first byte of a multi-byte character, gives no separator.
template <typename IsField>
std::optional<char> SeparatorBetweenFields(const std::vector<FormatToken>& tokens,
                                           IsField is_field) {
  std::size_t i = 0;
  while (i < tokens.size() && !is_field(tokens[i])) ++i;
  for (++i; i < tokens.size(); ++i) {
    const FormatToken& token = tokens[i];
    if (token.is_field) {
      if (is_field(token)) return std::nullopt;
      continue;
    }
    const char c = token.literal;
    if (IsAsciiLetter(c) || c == ' ' || c == '\t' || c == '%') continue;
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    }
    return c;
  }
  return std::nullopt;
}

std::string PatternFromTokens(const std::vector<FormatToken>& tokens) {
  std::size_t first = 0;
  while (first < tokens.size() && !IsDateField(tokens[first])) ++first;
  std::size_t last = tokens.size();
  while (last > first && !IsDateField(tokens[last - 1])) --last;

  std::string pattern;
  bool quoted = false;
  for (std::size_t i = first; i < last; ++i) {
    const FormatToken& token = tokens[i];
    if (token.is_field) {
      if (quoted) pattern += '\'', quoted = false;
      pattern += DatePatternLetters(token);
    } else if (token.literal == '\'') {
      pattern += "''";
    } else if (IsAsciiLetter(token.literal)) {
      if (!quoted) pattern += '\'', quoted = true;
      pattern += token.literal;
    } else {
      if (quoted) pattern += '\'', quoted = false;
      pattern += token.literal;
    }
  }
  if (quoted) pattern += '\'';
  return pattern;
}

// The locale a launcher that runs above its caller reads a category by: the system's default
// locale, else the build's. Never "", which would be the caller's LC_ALL, LC_TIME or LANG: they
// would choose the order a date reply is read in, and with it the day the clock is set to.
std::string SystemLocaleOf(std::string_view category, const std::optional<std::string>& defaults,
                           const std::string& system_locale) {
  if (defaults) {
    if (std::optional<std::string> name = DefaultLocaleOf(*defaults, category)) return *name;
  }
  return system_locale.empty() ? "C" : system_locale;
}

}  // namespace

std::string ShortDatePatternFromStrftime(std::string_view date_format) {
  LocaleTexts texts;
  return PatternFromTokens(FormatExpander(texts).Expand(date_format));
}

RegionalSettings RegionalSettingsFromLocaleTexts(const LocaleTexts& texts) {
  RegionalSettings settings;  // the fallbacks
  if (texts.time_category_found) {
    FormatExpander expander(texts);
    const std::vector<FormatToken> date_tokens = expander.Expand("%x");
    const std::string pattern = PatternFromTokens(date_tokens);
    if (!pattern.empty()) settings.short_date_format = pattern;
    if (auto separator = SeparatorBetweenFields(date_tokens, IsDateSeparatorField)) {
      settings.date_separator = *separator;
    }
    if (auto separator = SeparatorBetweenFields(expander.Expand("%X"), IsTimeField)) {
      settings.time_separator = *separator;
    }
    // An empty AM or PM text stays empty: it is then not looked for.
    settings.am_text = texts.am_text;
    settings.pm_text = texts.pm_text;
  }
  if (texts.numeric_category_found && texts.radix.size() == 1) {
    settings.decimal_separator = texts.radix[0];
  }
  return settings;
}

// The locales are loaded on the side, so the program's own C locale stays as it is.
RegionalSettings ReadRegionalSettings(const std::string& system_locale) {
  std::string time_locale;  // "": the environment's
  std::string numeric_locale;
  if (RunsAboveItsCaller()) {
    const std::optional<std::string> defaults = ReadDefaultLocaleFile(kDefaultLocaleFile);
    time_locale = SystemLocaleOf("LC_TIME", defaults, system_locale);
    numeric_locale = SystemLocaleOf("LC_NUMERIC", defaults, system_locale);
  }
  LocaleTexts texts;
  if (locale_t time = newlocale(LC_TIME_MASK, time_locale.c_str(), static_cast<locale_t>(nullptr))) {
    texts.time_category_found = true;
    texts.date_format = nl_langinfo_l(D_FMT, time);
    texts.time_format = nl_langinfo_l(T_FMT, time);
    texts.time_format_am_pm = nl_langinfo_l(T_FMT_AMPM, time);
    texts.am_text = nl_langinfo_l(AM_STR, time);
    texts.pm_text = nl_langinfo_l(PM_STR, time);
    freelocale(time);
  }
  if (locale_t numeric = newlocale(LC_NUMERIC_MASK, numeric_locale.c_str(), static_cast<locale_t>(nullptr))) {
    texts.numeric_category_found = true;
    texts.radix = nl_langinfo_l(RADIXCHAR, numeric);
    freelocale(numeric);
  }
  return RegionalSettingsFromLocaleTexts(texts);
}

}  // namespace corvane::platform
