/* corpus_probe.c - the six text functions of the Windows DLL on generated valid text in the
 * thread's ANSI code page (set it through Wine's locale). The text mixes ASCII, characters
 * with case, every kind of single byte and byte pair the code page reads as valid, characters
 * with another width, and half-width katakana with voiced marks, drawn by a fixed generator,
 * so a run is repeatable.
 * Output is hex, one text a line:
 *   T cp input upper lower upperwide lowerwide wide half     ("-": same as the input)
 * An upper or lower result starts with "~" when a character's mapped form has another byte
 * length than the character: Windows then moves the bytes after it, the Linux layer keeps the
 * character (the byte count never changes there). After COUNT valid texts come COUNT / 2 with
 * bytes that are no valid text mixed in (a lead byte before a byte that cannot follow it, at
 * the end, before NUL; bytes MB_ERR_INVALID_CHARS refuses); their upper and lower results
 * start with "!": there the Linux layer keeps the bytes as they are.
 *
 * usage: corpus_probe.exe DLL COUNT
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char *(__cdecl *TextFunction)(const char *);

static unsigned long long state = 0x9E3779B97F4A7C15ull;

static unsigned next_random(unsigned below)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (unsigned)(state % below);
}

/* Characters as their bytes (one or two), by kind. */
struct characters {
    unsigned keys[65536];
    unsigned count;
};

static struct characters ascii, cased, singles, pairs, kana, marks, widths, invalid;

/* Characters with another width: full- and half-width forms, CJK punctuation, the signs with
 * full-width twins. */
static int has_other_width(WCHAR unit)
{
    return (unit >= 0xFF01 && unit <= 0xFFEE) || (unit >= 0x3000 && unit <= 0x303F) ||
           unit == 0xA2 || unit == 0xA3 || unit == 0xA5 || unit == 0xA6 || unit == 0xAC ||
           unit == 0xAF || unit == 0x20A9;
}
static int lead[256];

static void add(struct characters *set, unsigned key)
{
    if (set->count < 65536) set->keys[set->count++] = key;
}

static int read_one(UINT cp, const unsigned char *bytes, int length, WCHAR *unit)
{
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (const char *)bytes, length, unit, 1) == 1;
}

/* Whether the character's bytes come back from its unit: true of every valid byte that is not
 * a lead byte, and of bytes read as private-use units (CP932's A0, FD-FF). */
static int comes_back(UINT cp, const unsigned char *bytes, int length)
{
    WCHAR unit;
    unsigned char back[4];
    if (MultiByteToWideChar(cp, 0, (const char *)bytes, length, &unit, 1) != 1) return 0;
    return WideCharToMultiByte(cp, 0, &unit, 1, (char *)back, 4, NULL, NULL) == length &&
           memcmp(back, bytes, length) == 0;
}

static void collect(UINT cp)
{
    CPINFO info;
    unsigned b, t;
    int i;
    GetCPInfo(cp, &info);
    for (i = 0; i < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
        for (b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; b++) lead[b] = 1;
    for (b = 0x20; b < 0x7F; b++) add(&ascii, b);
    for (b = 0x80; b < 256; b++) {
        unsigned char byte = (unsigned char)b;
        WCHAR unit, upper, lower;
        if (lead[b]) continue;
        if (!read_one(cp, &byte, 1, &unit) && !comes_back(cp, &byte, 1)) { add(&invalid, b); continue; }
        MultiByteToWideChar(cp, 0, (const char *)&byte, 1, &unit, 1);
        add(&singles, b);
        upper = unit; lower = unit;
        CharUpperBuffW(&upper, 1);
        CharLowerBuffW(&lower, 1);
        if (upper != unit || lower != unit) add(&cased, b);
        if (unit >= 0xFF66 && unit <= 0xFF9D) add(&kana, b);
        if (has_other_width(unit)) add(&widths, b);
        if (unit == 0xFF9E || unit == 0xFF9F) add(&marks, b);
    }
    for (b = 0; b < 256; b++) {
        if (!lead[b]) continue;
        for (t = 0; t < 256; t++) {
            unsigned char pair[2];
            WCHAR unit, upper, lower;
            pair[0] = (unsigned char)b;
            pair[1] = (unsigned char)t;
            if (!read_one(cp, pair, 2, &unit)) {
                if (t != 0 && next_random(16) == 0) add(&invalid, b << 8 | t);
                continue;
            }
            add(&pairs, b << 8 | t);
            upper = unit; lower = unit;
            CharUpperBuffW(&upper, 1);
            CharLowerBuffW(&lower, 1);
            if (upper != unit || lower != unit) add(&cased, b << 8 | t);
            /* hiragana and full-width katakana, to stand before a half-width mark */
            if (unit >= 0x3041 && unit <= 0x30FA) add(&kana, b << 8 | t);
            if (has_other_width(unit)) add(&widths, b << 8 | t);
        }
    }
}

static void put(unsigned char *text, int *length, unsigned key)
{
    if (key > 0xFF) text[(*length)++] = (unsigned char)(key >> 8);
    text[(*length)++] = (unsigned char)key;
}

static const struct characters *pick(void)
{
    const struct characters *kinds[] = {&ascii, &ascii, &cased, &cased, &singles, &pairs, &pairs, &kana, &widths};
    const struct characters *kind = kinds[next_random(9)];
    return kind->count ? kind : &ascii;
}

/* Whether every character keeps its byte length when its case is mapped. */
static int keeps_length(UINT cp, const unsigned char *text, int length, int upper)
{
    int at = 0;
    while (at < length) {
        int size = lead[text[at]] && at + 1 < length ? 2 : 1;
        WCHAR unit;
        unsigned char bytes[8];
        if (MultiByteToWideChar(cp, 0, (const char *)text + at, size, &unit, 1) == 1) {
            if (upper) CharUpperBuffW(&unit, 1);
            else CharLowerBuffW(&unit, 1);
            if (WideCharToMultiByte(cp, 0, &unit, 1, (char *)bytes, 8, NULL, NULL) != size) return 0;
        }
        at += size;
    }
    return 1;
}

static void print_hex(const char *text, const char *input, char marker)
{
    printf(" ");
    if (marker) printf("%c", marker);
    if (text == NULL) { printf("null"); return; }
    if (strcmp(text, input) == 0) { printf("-"); return; }
    if (!*text) printf("=");  /* empty */
    for (; *text; text++) printf("%02X", (unsigned char)*text);
}

int main(int argc, char **argv)
{
    static const char *names[6] = {"Kl_UpperCase", "Kl_LowerCase", "Kl_StrConvUpperWide",
                                   "Kl_StrConvLowerWide", "Kl_StrConvWide", "Kl_StrConvHalf"};
    TextFunction functions[6];
    void (__cdecl *release)(void *);
    HMODULE module, ib_util;
    UINT cp = GetACP();
    int count, n, f;
    if (argc != 3) return 2;
    module = LoadLibraryExA(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    ib_util = GetModuleHandleA("ib_util.dll");
    if (module == NULL || ib_util == NULL) { fprintf(stderr, "cannot load %s\n", argv[1]); return 1; }
    for (f = 0; f < 6; f++) functions[f] = (TextFunction)(void *)GetProcAddress(module, names[f]);
    release = (void (__cdecl *)(void *))(void *)GetProcAddress(ib_util, "TestIbUtil_Free");
    count = atoi(argv[2]);
    state ^= cp * 0x100000001B3ull;
    collect(cp);
    setvbuf(stdout, NULL, _IOFBF, 1 << 16);
    for (n = 0; n < count + count / 2; n++) {
        unsigned char text[64];
        int length = 0, characters = 1 + (int)next_random(12), c, broken = n >= count;
        for (c = 0; c < characters; c++) {
            const struct characters *kind = broken && invalid.count && next_random(4) == 0 ? &invalid : pick();
            put(text, &length, kind->keys[next_random(kind->count)]);
            /* a half-width mark after a quarter of the kana */
            if (kind == &kana && marks.count && next_random(4) == 0)
                put(text, &length, marks.keys[next_random(marks.count)]);
        }
        /* a lone lead byte at the end */
        if (broken && lead[0x81] && next_random(3) == 0) text[length++] = 0x81;
        text[length] = 0;
        printf("T %u ", cp);
        for (c = 0; c < length; c++) printf("%02X", text[c]);
        for (f = 0; f < 6; f++) {
            char *result = functions[f]((const char *)text);
            char marker = 0;
            if (f < 2 && broken) marker = '!';
            else if (f < 2 && !keeps_length(cp, text, length, f == 0)) marker = '~';
            print_hex(result, (const char *)text, marker);
            if (result != NULL && release != NULL) release(result);
        }
        printf("\n");
    }
    fflush(stdout);
    return 0;
}
