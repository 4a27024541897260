/* wine_probe.c - dump reference behaviour of Windows text services
 * (code page conversion, CharUpper/LowerBuff, LCMapString width mapping).
 * Output is pure ASCII (hex), so it is independent of the console code page.
 *
 * usage: probe.exe [section ...]
 *   sections: info mb2wc wc2mb casew caseA caseAfull lcmapA lcmapW lcmapAextra
 *             widthblocks widthfull casewfull casesupp cptables
 *   (no argument = all)
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* Prints n bytes as two-digit hex in brackets, with a space before each byte but the first: 82 60
   comes out as "[82 60]". With n at 0 it prints "[]", which is why callers pass 0 in place of a
   result that is not above zero. The length is explicit, so NUL bytes are shown like others. */
static void phexA(const unsigned char *p, int n)
{
    int i;
    printf("[");
    for (i = 0; i < n; i++) printf(i ? " %02X" : "%02X", p[i]);
    printf("]");
}

/* Works as phexA does, but on 16-bit units in four digits. It shows units, not code points, so a
   surrogate pair takes two places, as in "[D83D DE00]". n counts units, not bytes. */
static void phexW(const WCHAR *p, int n)
{
    int i;
    printf("[");
    for (i = 0; i < n; i++) printf(i ? " %04X" : "%04X", (unsigned)p[i]);
    printf("]");
}

/* ---------------------------------------------------------------- info */
static void sec_info(void)
{
    char buf[128];
    CPINFOEXA cpi;
    printf("== info ==\n");
    printf("GetACP()=%u\n", GetACP());
    printf("GetOEMCP()=%u\n", GetOEMCP());
    printf("GetUserDefaultLCID()=0x%04lX\n", (unsigned long)GetUserDefaultLCID());
    printf("GetThreadLocale()=0x%04lX\n", (unsigned long)GetThreadLocale());
    printf("GetSystemDefaultLCID()=0x%04lX\n", (unsigned long)GetSystemDefaultLCID());
    printf("GetUserDefaultLangID()=0x%04X\n", GetUserDefaultLangID());
    printf("GetUserDefaultUILanguage()=0x%04X\n", GetUserDefaultUILanguage());
    /* A return of 0 means the call failed and buf was not filled, so the line is left out rather
       than printing unset memory. */
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, buf, sizeof buf))
        printf("LOCALE_IDEFAULTANSICODEPAGE=%s\n", buf);
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, buf, sizeof buf))
        printf("LOCALE_SNAME=%s\n", buf);
    memset(&cpi, 0, sizeof cpi);
    if (GetCPInfoExA(CP_THREAD_ACP, 0, &cpi)) {
        printf("GetCPInfoEx(CP_THREAD_ACP): CodePage=%u MaxCharSize=%u DefaultChar=",
               cpi.CodePage, cpi.MaxCharSize);
        /* Both arrays are printed at their full fixed size, 2 and 12 bytes. LeadByte holds
           first/last pairs ended by zeros, so the zeros after the last range belong to the filling
           and are not lead bytes. */
        phexA(cpi.DefaultChar, 2);
        printf(" UnicodeDefaultChar=%04X LeadByte=", (unsigned)cpi.UnicodeDefaultChar);
        phexA(cpi.LeadByte, 12);
        printf("\n");
    }
}

/* ---------------------------------------------------------------- MB -> WC */
static void mb2wc_one(const char *label, const unsigned char *s, int n)
{
    WCHAR dst[64];
    int r, r0, re;
    DWORD e, ee;
    /* The filling makes untouched units recognisable: if the call reported more units than it
       wrote, the surplus would print as EEEE. */
    memset(dst, 0xEE, sizeof dst);
    /* A call that succeeds need not reset the thread's last error, so it is cleared first. For the
       same reason the code is fetched right after the call, before printf or another conversion
       can change it. */
    SetLastError(0);
    /* With no buffer and size 0 the call only returns the number of units needed. It is printed as
       sizeq beside ret, so a difference between the query and the real conversion shows up in the
       output. */
    r0 = MultiByteToWideChar(CP_THREAD_ACP, 0, (const char *)s, n, NULL, 0);
    SetLastError(0);
    r = MultiByteToWideChar(CP_THREAD_ACP, 0, (const char *)s, n, dst, 64);
    e = GetLastError();
    SetLastError(0);
    {
        /* The strict conversion gets its own buffer because dst is printed only afterwards and
           must still hold the result of the call with flags 0. */
        WCHAR d2[64];
        re = MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, (const char *)s, n, d2, 64);
        ee = GetLastError();
    }
    printf("MB2WC %-22s in=", label);
    phexA(s, n);
    printf(" sizeq=%d ret=%d", r0, r);
    /* The inputs here are never empty, so a return of 0 means failure and only then does the error
       code say anything. */
    if (!r) printf(" err=%lu", (unsigned long)e);
    printf(" out=");
    phexW(dst, r > 0 ? r : 0);
    printf(" | MB_ERR_INVALID_CHARS ret=%d", re);
    if (!re) printf(" err=%lu", (unsigned long)ee);
    printf("\n");
}

static void sec_mb2wc(void)
{
    UINT acp = GetACP();
    printf("== MultiByteToWideChar(CP_THREAD_ACP) ACP=%u ==\n", acp);
    if (acp == 932) {
        /* The length n is given separately because the rows contain NUL bytes and the arrays are
           filled up with zeros. {0x82} with n = 1 and {0x82, 0x00} with n = 2 are the same four
           bytes in memory, but the first ends after the lead byte and the second has a NUL in the
           trail position. */
        static const struct { const char *l; unsigned char b[4]; int n; } t[] = {
            {"lone_lead_82_at_end", {0x82}, 1},
            {"82_00_lead_then_NUL", {0x82, 0x00}, 2},
            {"61_82_00", {0x61, 0x82, 0x00}, 3},
            {"82_82_60", {0x82, 0x82, 0x60}, 3},
            {"82_7F", {0x82, 0x7F}, 2},
            {"82_FD", {0x82, 0xFD}, 2},
            {"61_82_lead_at_end", {0x61, 0x82}, 2},
            {"82_20", {0x82, 0x20}, 2},
            {"82_20_41", {0x82, 0x20, 0x41}, 3},
            {"82_0A", {0x82, 0x0A}, 2},
            {"undef_80", {0x80}, 1},
            {"undef_A0", {0xA0}, 1},
            {"undef_FD", {0xFD}, 1},
            {"undef_FE", {0xFE}, 1},
            {"undef_FF", {0xFF}, 1},
            {"85_40_unassigned?", {0x85, 0x40}, 2},
            {"81_AD_unassigned?", {0x81, 0xAD}, 2},
            {"82_A0_?", {0x82, 0xA0}, 2},
            {"EF_FC_?", {0xEF, 0xFC}, 2},
            {"F0_40_userdef", {0xF0, 0x40}, 2},
            {"87_40_NECspecial", {0x87, 0x40}, 2},
            {"ED_40_NECselIBM", {0xED, 0x40}, 2},
            {"FA_40_IBMext", {0xFA, 0x40}, 2},
            {"83_41_katakana_A", {0x83, 0x41}, 2},
            {"82_60_fullwidth_A", {0x82, 0x60}, 2},
            {"82_81_fullwidth_a", {0x82, 0x81}, 2},
            {"B1_halfwidth_ka_A", {0xB1}, 1},
            {"5C_backslash_yen", {0x5C}, 1},
            {"7E_tilde", {0x7E}, 1},
            {"81_5F_fw_backslash", {0x81, 0x5F}, 2},
            {"81_60_wave_dash", {0x81, 0x60}, 2},
            {"81_7C_minus", {0x81, 0x7C}, 2},
            {"81_91_cent", {0x81, 0x91}, 2},
        };
        size_t i;
        for (i = 0; i < sizeof t / sizeof t[0]; i++) mb2wc_one(t[i].l, t[i].b, t[i].n);
    } else {
        int c;
        /* Every other code page gets its upper half one byte at a time. On a double-byte page this
           also passes lead bytes alone, without a trail byte. */
        for (c = 0x80; c <= 0xFF; c++) {
            unsigned char b = (unsigned char)c;
            char l[16];
            sprintf(l, "byte_%02X", c);
            mb2wc_one(l, &b, 1);
        }
    }
}

/* ---------------------------------------------------------------- WC -> MB */
static void wc2mb_one(const char *label, const WCHAR *w, int n)
{
    unsigned char dst[32];
    int r, r2;
    /* 123 is neither TRUE nor FALSE, so a 123 in the output means that the call left the flag
       untouched, which is different from the call having set it to 0. */
    BOOL used = 123, used2 = 123;
    DWORD e;
    unsigned char d2[32];
    memset(dst, 0xEE, sizeof dst);
    SetLastError(0);
    /* The first conversion asks for no default-character flag. Its bytes and error are printed
       before the second call reuses r and dst, so the two steps must keep this order. */
    r = WideCharToMultiByte(CP_THREAD_ACP, 0, w, n, (char *)dst, 32, NULL, NULL);
    e = GetLastError();
    printf("WC2MB %-22s in=", label);
    phexW(w, n);
    printf(" ret=%d", r);
    if (!r) printf(" err=%lu", (unsigned long)e);
    printf(" out=");
    phexA(dst, r > 0 ? r : 0);
    /* with lpUsedDefaultChar */
    r = WideCharToMultiByte(CP_THREAD_ACP, 0, w, n, (char *)dst, 32, NULL, &used);
    printf(" | usedDefault=%d", (int)used);
    /* with WC_NO_BEST_FIT_CHARS */
    r2 = WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, w, n, (char *)d2, 32, NULL, &used2);
    printf(" | NO_BEST_FIT ret=%d out=", r2);
    phexA(d2, r2 > 0 ? r2 : 0);
    printf(" usedDefault=%d\n", (int)used2);
}

static void sec_wc2mb(void)
{
    /* The count n is in units. It lets U+0000 go through as a real character with n = 1, and lets
       61 D800 62 show whether a lone surrogate affects the letters on either side of it. */
    static const struct { const char *l; WCHAR w[4]; int n; } t[] = {
        {"U+0100_A_macron", {0x0100}, 1},
        {"U+0101_a_macron", {0x0101}, 1},
        {"U+0141_L_stroke", {0x0141}, 1},
        {"U+039C_Greek_Mu", {0x039C}, 1},
        {"U+03BC_greek_mu", {0x03BC}, 1},
        {"U+00B5_micro", {0x00B5}, 1},
        {"U+2013_en_dash", {0x2013}, 1},
        {"U+2014_em_dash", {0x2014}, 1},
        {"U+20AC_euro", {0x20AC}, 1},
        {"U+3042_hiragana_a", {0x3042}, 1},
        {"U+D800_lone_high", {0xD800}, 1},
        {"U+DC00_lone_low", {0xDC00}, 1},
        {"61_D800_62", {0x61, 0xD800, 0x62}, 3},
        {"U+1F600_pair", {0xD83D, 0xDE00}, 2},
        {"U+00E9_e_acute", {0x00E9}, 1},
        {"U+00A5_yen", {0x00A5}, 1},
        {"U+00A2_cent", {0x00A2}, 1},
        {"U+00A0_nbsp", {0x00A0}, 1},
        {"U+FF21_fw_A", {0xFF21}, 1},
        {"U+FF41_fw_a", {0xFF41}, 1},
        {"U+FF5E_fw_tilde", {0xFF5E}, 1},
        {"U+FF3C_fw_backslash", {0xFF3C}, 1},
        {"U+301C_wave_dash", {0x301C}, 1},
        {"U+2212_minus", {0x2212}, 1},
        {"U+2022_bullet", {0x2022}, 1},
        {"U+30FB_katakana_mid", {0x30FB}, 1},
        {"U+FFFD_replacement", {0xFFFD}, 1},
        {"U+0000", {0x0000}, 1},
    };
    size_t i;
    printf("== WideCharToMultiByte(CP_THREAD_ACP) ACP=%u ==\n", GetACP());
    for (i = 0; i < sizeof t / sizeof t[0]; i++) wc2mb_one(t[i].l, t[i].w, t[i].n);
}

/* ---------------------------------------------------------------- CharUpper/LowerBuffW */
static void casew_one(const char *label, const WCHAR *w, int n)
{
    WCHAR u[64], l[64], lu[64], ll[64];
    DWORD ru, rl;
    int rlu, rll;
    /* The CharUpper and CharLower calls map in place, so each direction needs its own copy of the
       const input. n * 2 is the size in bytes, and n must not exceed the 64 units of the buffers;
       the longest input in use is the alphabet with 26. */
    memcpy(u, w, n * 2);
    memcpy(l, w, n * 2);
    ru = CharUpperBuffW(u, n);
    rl = CharLowerBuffW(l, n);
    /* The same text goes through LCMapStringW as a comparison. That call writes to a separate
       buffer and returns its own length, so its output is printed by rlu and rll, while the
       in-place results are printed for the n units that went in. */
    rlu = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, w, n, lu, 64);
    rll = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, w, n, ll, 64);
    printf("CASEW %-26s in=", label);
    phexW(w, n);
    printf("\n      CharUpperBuffW ret=%lu out=", (unsigned long)ru);
    phexW(u, n);
    printf("\n      CharLowerBuffW ret=%lu out=", (unsigned long)rl);
    phexW(l, n);
    printf("\n      (cmp) LCMapStringW UPPER ret=%d out=", rlu);
    phexW(lu, rlu > 0 ? rlu : 0);
    printf(" LOWER ret=%d out=", rll);
    phexW(ll, rll > 0 ? rll : 0);
    printf("\n");
}

static void sec_casew(void)
{
    WCHAR az[26], AZ[26];
    int i;
    static const struct { const char *l; WCHAR w[8]; int n; } t[] = {
        {"e_acute_E9", {0x00E9}, 1},
        {"E_acute_C9", {0x00C9}, 1},
        {"y_diaer_FF", {0x00FF}, 1},
        {"Y_diaer_178", {0x0178}, 1},
        {"micro_B5", {0x00B5}, 1},
        {"sharp_s_DF", {0x00DF}, 1},
        {"dotless_i_131", {0x0131}, 1},
        {"I_dot_130", {0x0130}, 1},
        {"i_69", {0x0069}, 1},
        {"I_49", {0x0049}, 1},
        {"Dz_titlecase_1C5", {0x01C5}, 1},
        {"DZ_1C4", {0x01C4}, 1},
        {"dz_1C6", {0x01C6}, 1},
        {"long_s_17F", {0x017F}, 1},
        {"fw_A_FF21", {0xFF21}, 1},
        {"fw_a_FF41", {0xFF41}, 1},
        {"sigma_3C3", {0x03C3}, 1},
        {"final_sigma_3C2", {0x03C2}, 1},
        {"Sigma_3A3", {0x03A3}, 1},
        {"Greek_mu_39C", {0x039C}, 1},
        {"greek_mu_3BC", {0x03BC}, 1},
        {"Cyr_A_410_a_430", {0x0410, 0x0430}, 2},
        {"Cyr_ya_44F_YA_42F", {0x044F, 0x042F}, 2},
        {"Cyr_io_451_IO_401", {0x0451, 0x0401}, 2},
        {"capital_sharp_s_1E9E", {0x1E9E}, 1},
        {"Deseret_10428_small", {0xD801, 0xDC28}, 2},
        {"Deseret_10400_cap", {0xD801, 0xDC00}, 2},
        {"Georgian_an_10D0", {0x10D0}, 1},
        {"Georgian_Mtavruli_1C90", {0x1C90}, 1},
        {"Georgian_Asomtavruli_10A0", {0x10A0}, 1},
        {"Cherokee_A_13A0", {0x13A0}, 1},
        {"Cherokee_small_a_AB70", {0xAB70}, 1},
        {"Cherokee_13F5_13F8", {0x13F5, 0x13F8}, 2},
        {"Kelvin_212A", {0x212A}, 1},
        {"Angstrom_212B", {0x212B}, 1},
        {"Ohm_2126", {0x2126}, 1},
        {"roman_2160_2170", {0x2160, 0x2170}, 2},
        {"circled_24B6_24D0", {0x24B6, 0x24D0}, 2},
        {"ypogegrammeni_345", {0x0345}, 1},
        {"A_ring_C5_a_ring_E5", {0x00C5, 0x00E5}, 2},
        {"Latin_ext_1E00_1E01", {0x1E00, 0x1E01}, 2},
        {"Glagolitic_2C00_2C30", {0x2C00, 0x2C30}, 2},
        {"lone_surr_D801", {0xD801}, 1},
    };
    printf("== CharUpperBuffW / CharLowerBuffW (LCID 0x%04lX) ==\n", (unsigned long)GetUserDefaultLCID());
    /* The two alphabets are built without a terminator. That is fine as long as they are passed
       only with the explicit length 26. */
    for (i = 0; i < 26; i++) { az[i] = 'a' + i; AZ[i] = 'A' + i; }
    casew_one("a-z", az, 26);
    casew_one("A-Z", AZ, 26);
    for (i = 0; i < (int)(sizeof t / sizeof t[0]); i++) casew_one(t[i].l, t[i].w, t[i].n);
}

/* full BMP scan: every unit that CharUpperBuffW / CharLowerBuffW change */
static void sec_casewfull(void)
{
    unsigned c;
    int nu = 0, nl = 0;
    printf("== CharUpperBuffW full BMP scan (unit -> upper, only changed units) ==\n");
    /* The counter is wider than WCHAR on purpose. A 16-bit counter would wrap from FFFF to 0 and
       never reach the limit 0x10000. */
    for (c = 0; c < 0x10000; c++) {
        WCHAR w = (WCHAR)c;
        /* The unit is a buffer of length 1, so no terminator is needed and U+0000 can be tested
           too. Surrogates arrive here one half at a time; sec_casesupp passes them as pairs. */
        CharUpperBuffW(&w, 1);
        if (w != c) { printf("U %04X %04X\n", c, (unsigned)w); nu++; }
    }
    printf("-- total changed by upper: %d\n", nu);
    printf("== CharLowerBuffW full BMP scan (unit -> lower, only changed units) ==\n");
    for (c = 0; c < 0x10000; c++) {
        WCHAR w = (WCHAR)c;
        CharLowerBuffW(&w, 1);
        if (w != c) { printf("L %04X %04X\n", c, (unsigned)w); nl++; }
    }
    printf("-- total changed by lower: %d\n", nl);
}

/* ---------------------------------------------------------------- CharUpper/LowerBuffA */
static void caseA_one(const char *label, const unsigned char *s, int n)
{
    unsigned char u[64], l[64];
    DWORD ru, rl;
    /* n counts bytes, not characters, and must stay within the 64 bytes of the copies. Both copies
       are printed for n bytes whatever the return value is, because the mapping happens in place. */
    memcpy(u, s, n);
    memcpy(l, s, n);
    ru = CharUpperBuffA((char *)u, n);
    rl = CharLowerBuffA((char *)l, n);
    printf("CASEA %-22s in=", label);
    phexA(s, n);
    printf(" Upper ret=%lu out=", (unsigned long)ru);
    phexA(u, n);
    printf(" Lower ret=%lu out=", (unsigned long)rl);
    phexA(l, n);
    printf("\n");
}

static void sec_caseA(void)
{
    UINT acp = GetACP();
    printf("== CharUpperBuffA / CharLowerBuffA ACP=%u ==\n", acp);
    if (acp == 932) {
        /* Several rows have a trail byte that is also an ASCII letter. In 83 61 the 61 belongs to
           the character begun by 83; code that mapped byte by byte would turn it into 83 41,
           another character. In 83 41 41 only the last 41 is a letter of its own. */
        static const struct { const char *l; unsigned char b[8]; int n; } t[] = {
            {"abcXYZ", {0x61, 0x62, 0x63, 0x58, 0x59, 0x5A}, 6},
            {"abc", {0x61, 0x62, 0x63}, 3},
            {"katakana_A_83_41", {0x83, 0x41}, 2},
            {"katakana_a_83_40", {0x83, 0x40}, 2},
            {"fw_a_82_81", {0x82, 0x81}, 2},
            {"fw_A_82_60", {0x82, 0x60}, 2},
            {"Greek_Alpha_83_9F", {0x83, 0x9F}, 2},
            {"greek_alpha_83_BF", {0x83, 0xBF}, 2},
            {"Cyr_A_84_40", {0x84, 0x40}, 2},
            {"cyr_a_84_70", {0x84, 0x70}, 2},
            {"halfwidth_B1_B2_DE", {0xB1, 0xB2, 0xDE}, 3},
            {"lone_lead_61_82", {0x61, 0x82}, 2},
            {"mixed_61_83_41_62", {0x61, 0x83, 0x41, 0x62}, 4},
            {"trail_is_a_83_61", {0x83, 0x61}, 2},
            {"trail_is_A_83_41_41", {0x83, 0x41, 0x41}, 3},
            {"82_20_61", {0x82, 0x20, 0x61}, 3},
            {"undef_80_A0_FD_61", {0x80, 0xA0, 0xFD, 0x61}, 4},
        };
        size_t i;
        for (i = 0; i < sizeof t / sizeof t[0]; i++) caseA_one(t[i].l, t[i].b, t[i].n);
    } else {
        static const struct { const char *l; unsigned char b[8]; int n; } t[] = {
            {"abcXYZ", {0x61, 0x62, 0x63, 0x58, 0x59, 0x5A}, 6},
            {"e_acute_E9", {0xE9}, 1},
            {"E_acute_C9", {0xC9}, 1},
            {"y_diaer_FF", {0xFF}, 1},
            {"Y_diaer_9F", {0x9F}, 1},
            {"micro_B5", {0xB5}, 1},
            {"sharp_s_DF", {0xDF}, 1},
            {"s_caron_9A", {0x9A}, 1},
            {"S_caron_8A", {0x8A}, 1},
            {"oe_9C", {0x9C}, 1},
            {"OE_8C", {0x8C}, 1},
            {"z_caron_9E_Z_8E", {0x9E, 0x8E}, 2},
            {"undef_81_8D_8F_90_9D", {0x81, 0x8D, 0x8F, 0x90, 0x9D}, 5},
            {"ordf_AA_ordm_BA", {0xAA, 0xBA}, 2},
            {"D7_F7_mul_div", {0xD7, 0xF7}, 2},
        };
        size_t i;
        for (i = 0; i < sizeof t / sizeof t[0]; i++) caseA_one(t[i].l, t[i].b, t[i].n);
    }
}

/* all single bytes */
static void sec_caseAfull(void)
{
    int c;
    printf("== CharUpperBuffA/CharLowerBuffA single-byte table ACP=%u (only changed bytes) ==\n", GetACP());
    /* NUL is left out, and each byte is passed alone with length 1. On a double-byte page a lead
       byte therefore arrives without its trail byte. */
    for (c = 1; c < 256; c++) {
        unsigned char u = (unsigned char)c, l = (unsigned char)c;
        CharUpperBuffA((char *)&u, 1);
        CharLowerBuffA((char *)&l, 1);
        /* One line carries both directions, so when just one of them changes the byte, the other
           column repeats the input. */
        if (u != c || l != c) printf("byte %02X upper=%02X lower=%02X\n", c, u, l);
    }
}

/* ---------------------------------------------------------------- LCMapStringA */
static void lcmapA_one(const char *label, const unsigned char *s, int n, DWORD flags)
{
    unsigned char dst[256], small[256];
    LCID lcid = GetUserDefaultLCID();
    int r, rq, rs, i, changed = 0, smallsz;
    DWORD e, eq, es;
    const char *fl = flags == LCMAP_FULLWIDTH ? "FULL" : flags == LCMAP_HALFWIDTH ? "HALF" : "?";
    unsigned char src[256];
    /* The input is copied to add a NUL after it, since the ASCII arrays from the callers have
       none. n must therefore be at most 255; the longest input in use is 95 bytes. */
    memcpy(src, s, n);
    src[n] = 0;

    memset(dst, 0xCC, sizeof dst);
    SetLastError(0);
    /* The source length n + 1 includes the NUL, so the result and its count include one too. On
       page 932 "abc" goes in as 4 bytes and its full-width form needs 7: three characters of two
       bytes and the NUL. */
    r = LCMapStringA(lcid, flags, (const char *)src, n + 1, (char *)dst, 256);
    e = GetLastError();
    SetLastError(0);
    /* A destination size of 0 turns the call into a size query. Its answer should be compared with
       ret above, as both count the terminator. */
    rq = LCMapStringA(lcid, flags, (const char *)src, n + 1, NULL, 0);
    eq = GetLastError();

    printf("LCMAPA %s %-20s in=", fl, label);
    phexA(src, n + 1);
    printf("\n       ret=%d", r);
    if (!r) printf(" err=%lu", (unsigned long)e);
    printf(" out=");
    phexA(dst, r > 0 ? r : 0);
    printf("\n       sizequery(NULL,0) ret=%d err=%lu\n", rq, (unsigned long)eq);

    /* too small destination: needed-1, and 1 */
    for (i = 0; i < 2; i++) {
        int k;
        /* For a result of 7 bytes the two passes use sizes 6 and 1. A result of 0 or 1 gives size
           1 rather than 0, because 0 would ask for the needed size instead of testing a short
           buffer. */
        smallsz = i == 0 ? (r > 1 ? r - 1 : 1) : 1;
        /* With a result of 2 or less the first pass has already used size 1, so the second would
           only repeat it. */
        if (i == 1 && smallsz == (r > 1 ? r - 1 : 1)) break;
        /* The buffer is filled afresh in each pass, and all 256 bytes are filled although the call
           is told a smaller size. This way the scan below also notices bytes written beyond
           smallsz. */
        memset(small, 0xCC, sizeof small);
        SetLastError(0);
        rs = LCMapStringA(lcid, flags, (const char *)src, n + 1, (char *)small, smallsz);
        es = GetLastError();
        changed = 0;
        /* The last byte that differs from the filling decides, so gaps before it are counted as
           well. The result is an extent, not a number of changed bytes: if just bytes 0 and 3
           differ, it is 4. */
        for (k = 0; k < 256; k++) if (small[k] != 0xCC) changed = k + 1;
        printf("       toosmall(size=%d) ret=%d err=%lu bytes_written_upto=%d written=",
               smallsz, rs, (unsigned long)es, changed);
        phexA(small, changed);
        printf("\n");
    }
}

static void lcmapA_both(const char *label, const unsigned char *s, int n)
{
    /* The two directions are separate calls because LCMapString does not accept the full-width and
       half-width flags together. */
    lcmapA_one(label, s, n, LCMAP_FULLWIDTH);
    lcmapA_one(label, s, n, LCMAP_HALFWIDTH);
}

static void sec_lcmapA(void)
{
    UINT acp = GetACP();
    printf("== LCMapStringA width (LCID 0x%04lX ACP=%u), cchSrc=n+1 (incl NUL) ==\n",
           (unsigned long)GetUserDefaultLCID(), acp);
    if (acp == 932) {
        /* Many rows change their number of characters as well as their bytes. Half-width B6 DE is
           a kana followed by a separate voiced mark, which can join into the single full-width
           character 83 4B; the row with 83 4B tests the way back. */
        static const struct { const char *l; unsigned char b[16]; int n; } t[] = {
            {"abc_sp_ka_dakuten", {0x61, 0x62, 0x63, 0x20, 0xB6, 0xDE}, 6},
            {"ga_fwA_834B_8260", {0x83, 0x4B, 0x82, 0x60}, 4},
            {"backslash_5C", {0x5C}, 1},
            {"tilde_7E", {0x7E}, 1},
            {"u_dakuten_B3_DE", {0xB3, 0xDE}, 2},
            {"ha_handaku_CA_DF", {0xCA, 0xDF}, 2},
            {"ha_dakuten_CA_DE", {0xCA, 0xDE}, 2},
            {"dakuten_alone_DE", {0xDE}, 1},
            {"handakuten_alone_DF", {0xDF}, 1},
            {"a_dakuten_B1_DE", {0xB1, 0xDE}, 2},
            {"wo_A6", {0xA6}, 1},
            {"prolonged_B0", {0xB0}, 1},
            {"fw_punct_8141_8142_8175_8176", {0x81, 0x41, 0x81, 0x42, 0x81, 0x75, 0x81, 0x76}, 8},
            {"hw_punct_A4_A1_A2_A3", {0xA4, 0xA1, 0xA2, 0xA3}, 4},
            {"digits_0123", {0x30, 0x31, 0x32, 0x33}, 4},
            {"fw_digits_824F_8250", {0x82, 0x4F, 0x82, 0x50}, 4},
            {"vu_8394", {0x83, 0x94}, 2},
            {"small_ka_8395", {0x83, 0x95}, 2},
            {"small_ke_8396", {0x83, 0x96}, 2},
            {"ga_834B", {0x83, 0x4B}, 2},
            {"pa_8370", {0x83, 0x70}, 2},
            {"hiragana_ga_82AA", {0x82, 0xAA}, 2},
            {"fw_space_8140", {0x81, 0x40}, 2},
            {"fw_yen_818F", {0x81, 0x8F}, 2},
            {"fw_backslash_815F", {0x81, 0x5F}, 2},
            {"fw_tilde_8160", {0x81, 0x60}, 2},
            {"fw_overline_8150", {0x81, 0x50}, 2},
            {"fw_prolonged_815B", {0x81, 0x5B}, 2},
            {"fw_middot_8145", {0x81, 0x45}, 2},
            {"fw_quote_8166_8168", {0x81, 0x66, 0x81, 0x68}, 4},
            {"lone_lead_61_82", {0x61, 0x82}, 2},
        };
        size_t i;
        unsigned char ascii[95];
        /* The 95 values run from 20 to 7E (0x20 + 94). Even if each becomes two bytes, the result
           with its NUL is 191 bytes and fits the 256-byte buffer in lcmapA_one. */
        for (i = 0; i < 95; i++) ascii[i] = (unsigned char)(0x20 + i);
        lcmapA_both("ASCII_20_7E", ascii, 95);
        for (i = 0; i < sizeof t / sizeof t[0]; i++) lcmapA_both(t[i].l, t[i].b, t[i].n);
    } else {
        static const struct { const char *l; unsigned char b[16]; int n; } t[] = {
            {"abc", {0x61, 0x62, 0x63}, 3},
            {"cent_A2", {0xA2}, 1},
            {"pound_A3", {0xA3}, 1},
            {"yen_A5", {0xA5}, 1},
            {"brokenbar_A6", {0xA6}, 1},
            {"not_AC", {0xAC}, 1},
            {"macron_AF", {0xAF}, 1},
            {"A2_A3_A5_A6_AC_AF", {0xA2, 0xA3, 0xA5, 0xA6, 0xAC, 0xAF}, 6},
            {"e_acute_E9", {0xE9}, 1},
        };
        size_t i;
        unsigned char ascii[95];
        /* The same printable ASCII range as for page 932, so the outputs of different code pages
           can be compared row by row. */
        for (i = 0; i < 95; i++) ascii[i] = (unsigned char)(0x20 + i);
        lcmapA_both("ASCII_20_7E", ascii, 95);
        for (i = 0; i < sizeof t / sizeof t[0]; i++) lcmapA_both(t[i].l, t[i].b, t[i].n);
    }
}

/* ---------------------------------------------------------------- LCMapStringW */
static int lcmapW(DWORD flags, const WCHAR *w, int n, WCHAR *out, int cap)
{
    /* Units are mapped without going through a code page first, unlike in the LCMapStringA
       sections. Passing NULL and a cap of 0 makes this a size query. */
    return LCMapStringW(LOCALE_USER_DEFAULT, flags, w, n, out, cap);
}

static void lcmapW_one(const char *label, const WCHAR *w, int n)
{
    WCHAR f[64], h[64];
    int rf, rh, rqf, rqh;
    DWORD ef, eh;
    SetLastError(0);
    rf = lcmapW(LCMAP_FULLWIDTH, w, n, f, 64);
    ef = GetLastError();
    SetLastError(0);
    rh = lcmapW(LCMAP_HALFWIDTH, w, n, h, 64);
    eh = GetLastError();
    /* The size queries come after both error codes have been saved, so they cannot overwrite them.
       Their results appear as (qN) beside the real counts. */
    rqf = lcmapW(LCMAP_FULLWIDTH, w, n, NULL, 0);
    rqh = lcmapW(LCMAP_HALFWIDTH, w, n, NULL, 0);
    printf("LCMAPW %-26s in=", label);
    phexW(w, n);
    printf(" FULL ret=%d(q%d)", rf, rqf);
    if (!rf) printf(" err=%lu", (unsigned long)ef);
    printf(" out=");
    phexW(f, rf > 0 ? rf : 0);
    printf(" HALF ret=%d(q%d)", rh, rqh);
    if (!rh) printf(" err=%lu", (unsigned long)eh);
    printf(" out=");
    phexW(h, rh > 0 ? rh : 0);
    printf("\n");
}

static void sec_lcmapW(void)
{
    /* The rows with two units test combinations that a scan of single units cannot reach, such as
       a half-width kana followed by its voiced mark, or a base letter followed by a combining
       mark. */
    static const struct { const char *l; WCHAR w[8]; int n; } t[] = {
        {"abc", {0x61, 0x62, 0x63}, 3},
        {"space_20", {0x20}, 1},
        {"backslash_5C", {0x5C}, 1},
        {"tilde_7E", {0x7E}, 1},
        {"quote_22_27_60", {0x22, 0x27, 0x60}, 3},
        {"cent_A2", {0xA2}, 1},
        {"pound_A3", {0xA3}, 1},
        {"yen_A5", {0xA5}, 1},
        {"brokenbar_A6", {0xA6}, 1},
        {"not_AC", {0xAC}, 1},
        {"macron_AF", {0xAF}, 1},
        {"won_20A9", {0x20A9}, 1},
        {"FFE0", {0xFFE0}, 1},
        {"FFE1", {0xFFE1}, 1},
        {"FFE2", {0xFFE2}, 1},
        {"FFE3", {0xFFE3}, 1},
        {"FFE4", {0xFFE4}, 1},
        {"FFE5", {0xFFE5}, 1},
        {"FFE6", {0xFFE6}, 1},
        {"FFE8", {0xFFE8}, 1},
        {"FFE9", {0xFFE9}, 1},
        {"FFEA", {0xFFEA}, 1},
        {"FFEB", {0xFFEB}, 1},
        {"FFEC", {0xFFEC}, 1},
        {"FFED", {0xFFED}, 1},
        {"FFEE", {0xFFEE}, 1},
        {"2502_box", {0x2502}, 1},
        {"2190", {0x2190}, 1},
        {"2191", {0x2191}, 1},
        {"2192", {0x2192}, 1},
        {"2193", {0x2193}, 1},
        {"25A0", {0x25A0}, 1},
        {"25CB", {0x25CB}, 1},
        {"ideographic_space_3000", {0x3000}, 1},
        {"FF5F", {0xFF5F}, 1},
        {"FF60", {0xFF60}, 1},
        {"2985", {0x2985}, 1},
        {"2986", {0x2986}, 1},
        {"middot_30FB", {0x30FB}, 1},
        {"hw_middot_FF65", {0xFF65}, 1},
        {"dakuten_309B", {0x309B}, 1},
        {"handakuten_309C", {0x309C}, 1},
        {"comb_dakuten_3099", {0x3099}, 1},
        {"comb_handakuten_309A", {0x309A}, 1},
        {"prolonged_30FC", {0x30FC}, 1},
        {"hw_prolonged_FF70", {0xFF70}, 1},
        {"hangul_FFA1", {0xFFA1}, 1},
        {"hangul_FFA4", {0xFFA4}, 1},
        {"hangul_FFC2", {0xFFC2}, 1},
        {"jamo_3131", {0x3131}, 1},
        {"jamo_314F", {0x314F}, 1},
        {"hw_ka_dakuten_FF76_FF9E", {0xFF76, 0xFF9E}, 2},
        {"hw_ha_handaku_FF8A_FF9F", {0xFF8A, 0xFF9F}, 2},
        {"hw_u_dakuten_FF73_FF9E", {0xFF73, 0xFF9E}, 2},
        {"hw_wa_dakuten_FF9C_FF9E", {0xFF9C, 0xFF9E}, 2},
        {"hw_a_dakuten_FF71_FF9E", {0xFF71, 0xFF9E}, 2},
        {"ga_30AC", {0x30AC}, 1},
        {"pa_30D1", {0x30D1}, 1},
        {"vu_30F4", {0x30F4}, 1},
        {"va_30F7", {0x30F7}, 1},
        {"small_ka_30F5", {0x30F5}, 1},
        {"hiragana_ga_304C", {0x304C}, 1},
        {"hiragana_a_3042", {0x3042}, 1},
        {"ka_comb_30AB_3099", {0x30AB, 0x3099}, 2},
        {"e_acute_E9", {0xE9}, 1},
        {"fw_A_FF21", {0xFF21}, 1},
        {"fw_a_FF41", {0xFF41}, 1},
        {"fw_tilde_FF5E", {0xFF5E}, 1},
        {"wave_dash_301C", {0x301C}, 1},
        {"fw_yen_FFE5", {0xFFE5}, 1},
        {"overline_203E", {0x203E}, 1},
        {"rsquo_2019", {0x2019}, 1},
        {"rdquo_201D", {0x201D}, 1},
        {"minus_2212", {0x2212}, 1},
        {"hyphen_2010", {0x2010}, 1},
        {"FF0D_fw_hyphen", {0xFF0D}, 1},
        {"surrogate_pair_1F600", {0xD83D, 0xDE00}, 2},
    };
    size_t i;
    printf("== LCMapStringW LCMAP_FULLWIDTH / LCMAP_HALFWIDTH (LCID 0x%04lX) ==\n",
           (unsigned long)GetUserDefaultLCID());
    for (i = 0; i < sizeof t / sizeof t[0]; i++) lcmapW_one(t[i].l, t[i].w, t[i].n);
}

static void block(const char *title, unsigned lo, unsigned hi, int full, int half)
{
    unsigned c;
    printf("-- %s U+%04X..U+%04X --\n", title, lo, hi);
    /* Both ends of the range are included. A unit is always mapped on its own here, so marks never
       join with a neighbour. */
    for (c = lo; c <= hi; c++) {
        /* One unit may become several: U+30AC in half width is FF76 FF9E. The result buffers
           therefore hold 8 units although the input is one. */
        WCHAR w = (WCHAR)c, f[8], h[8];
        int rf = 0, rh = 0;
        printf("%04X", c);
        if (full) {
            rf = lcmapW(LCMAP_FULLWIDTH, &w, 1, f, 8);
            printf(" FULL=");
            phexW(f, rf > 0 ? rf : 0);
            /* "(same)" needs exactly one unit equal to the input. A failed call prints "[]"
               without it, so failure is not mistaken for an unchanged character. */
            if (rf == 1 && f[0] == c) printf("(same)");
        }
        if (half) {
            rh = lcmapW(LCMAP_HALFWIDTH, &w, 1, h, 8);
            printf(" HALF=");
            phexW(h, rh > 0 ? rh : 0);
            if (rh == 1 && h[0] == c) printf("(same)");
        }
        printf("\n");
    }
}

static void sec_widthblocks(void)
{
    printf("== LCMapStringW width blocks per single unit (LCID 0x%04lX) ==\n",
           (unsigned long)GetUserDefaultLCID());
    block("half-width katakana", 0xFF61, 0xFF9F, 1, 1);
    block("half-width hangul", 0xFFA0, 0xFFDC, 1, 1);
    block("half-width symbols", 0xFFE0, 0xFFEE, 1, 1);
    block("katakana to half", 0x30A1, 0x30FE, 1, 1);
    block("CJK punct", 0x3000, 0x3003, 1, 1);
    block("CJK brackets", 0x3008, 0x3011, 1, 1);
    block("kana marks", 0x3099, 0x309C, 1, 1);
    block("fullwidth ASCII to half", 0xFF01, 0xFF60, 1, 1);
    block("ASCII to full", 0x0020, 0x007E, 1, 1);
    block("hangul compat jamo", 0x3131, 0x318E, 1, 1);
    /* For hiragana the full-width column is switched off, so these lines carry HALF alone. */
    block("hiragana", 0x3041, 0x3096, 0, 1);
}


/* LCMapStringA: cchSrc variants for a trailing lone lead byte */
static void sec_lcmapAextra(void)
{
    static const unsigned char s1[] = {0x61, 0x82, 0x00};
    static const unsigned char s2[] = {0x82, 0x00};
    static const unsigned char s3[] = {0xB6, 0xDE, 0x00};
    /* n goes to the call as it stands. -1 means the source ends at its NUL, which is then mapped
       and counted too; a positive n may stop earlier. For B6 DE 00, n = 1 cuts the mark off its
       kana, n = 2 takes both, and -1 takes the NUL as well. These rows run on every code page,
       also where 82 is no lead byte. */
    struct { const char *l; const unsigned char *s; int n; } t[] = {
        {"61_82 cch=2", s1, 2}, {"61_82 cch=3(incl NUL)", s1, 3}, {"61_82 cch=-1", s1, -1},
        {"82 cch=1", s2, 1}, {"82 cch=-1", s2, -1},
        {"B6_DE cch=1 (split)", s3, 1}, {"B6_DE cch=2", s3, 2}, {"B6_DE cch=-1", s3, -1},
    };
    /* The order must match the j test in the printf below, which labels index 0 FULL and index 1
       HALF. */
    DWORD fl[2] = {LCMAP_FULLWIDTH, LCMAP_HALFWIDTH};
    int i, j;
    printf("== LCMapStringA cchSrc variants (LCID 0x%04lX ACP=%u) ==\n",
           (unsigned long)GetUserDefaultLCID(), GetACP());
    for (i = 0; i < (int)(sizeof t / sizeof t[0]); i++)
        for (j = 0; j < 2; j++) {
            unsigned char d[64];
            int r;
            DWORD e;
            memset(d, 0xCC, sizeof d);
            SetLastError(0);
            r = LCMapStringA(GetUserDefaultLCID(), fl[j], (const char *)t[i].s, t[i].n, (char *)d, 64);
            e = GetLastError();
            /* The error is printed on every row, also after success, where 0 means that the call
               did not set one. */
            printf("LCMAPA %s %-22s ret=%d err=%lu out=", j ? "HALF" : "FULL", t[i].l, r, (unsigned long)e);
            phexA(d, r > 0 ? r : 0);
            printf("\n");
        }
}

/* full BMP scan of single-unit width mappings (only changed units) */
static void sec_widthfull(void)
{
    unsigned c;
    printf("== LCMapStringW single-unit width scan over BMP (only units that change; D800-DFFF skipped) ==\n");
    for (c = 1; c < 0x10000; c++) {
        WCHAR w = (WCHAR)c, f[8], h[8];
        int rf, rh;
        /* Half of a surrogate pair is no character by itself, so these units are skipped. The case
           scan in sec_casewfull does include them. */
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        rf = lcmapW(LCMAP_FULLWIDTH, &w, 1, f, 8);
        rh = lcmapW(LCMAP_HALFWIDTH, &w, 1, h, 8);
        /* Anything but exactly the same single unit is reported. That covers a changed unit, a
           result of several units, and a failed call, which prints as "[]". */
        if (!(rf == 1 && f[0] == c)) { printf("WF %04X ", c); phexW(f, rf > 0 ? rf : 0); printf("\n"); }
        if (!(rh == 1 && h[0] == c)) { printf("WH %04X ", c); phexW(h, rh > 0 ? rh : 0); printf("\n"); }
    }
}

/* supplementary planes 1 and 1E: case mapping of surrogate pairs */
static void sec_casesupp(void)
{
    unsigned c;
    printf("== CharUpperBuffW/CharLowerBuffW over surrogate pairs U+10000..U+1FFFF (only changed) ==\n");
    for (c = 0x10000; c < 0x20000; c++) {
        WCHAR p[2], u[2], l[2];
        /* Splits the code point into its surrogate pair. For U+10428 the offset is 0x428: its
           upper bits give 1, so D801, and its low ten bits give 0x28, so DC28. */
        p[0] = (WCHAR)(0xD800 + ((c - 0x10000) >> 10));
        p[1] = (WCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        memcpy(u, p, 4); memcpy(l, p, 4);
        /* Length 2 hands over both halves in one call, so the function can see the whole
           character. The memcpy and memcmp size of 4 is the same pair in bytes. */
        CharUpperBuffW(u, 2);
        CharLowerBuffW(l, 2);
        if (memcmp(u, p, 4)) printf("SU %05X [%04X %04X] -> [%04X %04X]\n", c, p[0], p[1], u[0], u[1]);
        if (memcmp(l, p, 4)) printf("SL %05X [%04X %04X] -> [%04X %04X]\n", c, p[0], p[1], l[0], l[1]);
    }
}

/* ---------------------------------------------------------------- whole code pages */
/* For each Windows ANSI code page, named by number (independent of the thread's locale):
 *   CP cp max=N lead=XX-YY,...         GetCPInfo
 *   B cp XX [units] v|i                MultiByteToWideChar of each single byte, flags 0; v when
 *                                      MB_ERR_INVALID_CHARS accepts it
 *   P cp XXYY UUUU                     each lead/trail pair that MB_ERR_INVALID_CHARS accepts as one unit
 *   W cp UUUU [bytes]                  WideCharToMultiByte of each BMP unit (surrogates too), flags 0
 */
static void cptable_one(UINT cp)
{
    CPINFO info;
    unsigned b, t, u;
    int i;
    unsigned char lead[256];
    memset(lead, 0, sizeof lead);
    /* A page that is not installed leaves one line in the output and ends only this table, so the
       caller goes on with the next page. */
    if (!GetCPInfo(cp, &info)) { printf("CP %u missing\n", cp); return; }
    printf("CP %u max=%u lead=", cp, info.MaxCharSize);
    /* LeadByte is a list of first/last pairs that ends at a zero; the MAX_LEADBYTES limit covers a
       list that fills the array. A single-byte page has no ranges, so its lead list is empty and
       the pair loop below prints nothing. */
    for (i = 0; i < MAX_LEADBYTES && info.LeadByte[i]; i += 2) {
        printf(i ? ",%02X-%02X" : "%02X-%02X", info.LeadByte[i], info.LeadByte[i + 1]);
        for (b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; b++) lead[b] = 1;
    }
    printf("\n");
    for (b = 0; b < 256; b++) {
        unsigned char byte = (unsigned char)b;
        WCHAR w[8];
        int r = MultiByteToWideChar(cp, 0, (const char *)&byte, 1, w, 8);
        /* The strict call writes to the second half of w, so up to four units from the call with
           flags 0 stay intact for the phexW below. Only its return value is used. */
        int valid = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (const char *)&byte, 1, w + 4, 4);
        printf("B %u %02X ", cp, b);
        phexW(w, r > 0 ? r : 0);
        printf(valid > 0 ? " v\n" : " i\n");
    }
    for (b = 0; b < 256; b++) {
        if (!lead[b]) continue;
        for (t = 0; t < 256; t++) {
            unsigned char pair[2];
            WCHAR w[4];
            pair[0] = (unsigned char)b;
            pair[1] = (unsigned char)t;
            /* There is room for four units so that a pair read as two separate characters returns
               2 and is rejected by the comparison with 1, instead of failing for lack of space. */
            if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (const char *)pair, 2, w, 4) == 1)
                printf("P %u %02X%02X %04X\n", cp, b, t, (unsigned)w[0]);
        }
    }
    for (u = 0; u < 0x10000; u++) {
        WCHAR w = (WCHAR)u;
        unsigned char bytes[8];
        /* Flags 0 allow similar characters and the default character, so bytes in a W line do not
           prove that the unit exists in the page. To tell, look the bytes up in the B and P lines
           and see whether they lead back to the same unit. */
        int r = WideCharToMultiByte(cp, 0, &w, 1, (char *)bytes, 8, NULL, NULL);
        printf("W %u %04X ", cp, u);
        phexA(bytes, r > 0 ? r : 0);
        printf("\n");
    }
}

static void sec_cptables(void)
{
    static const UINT pages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                                 1257, 1258};
    size_t i;
    for (i = 0; i < sizeof pages / sizeof pages[0]; i++) cptable_one(pages[i]);
}

int main(int argc, char **argv)
{
    /* Sections run in the order of this table, whatever the order of the arguments, and a name
       given twice still runs its section once. A new section needs a row here to be reachable. */
    static const struct { const char *name; void (*fn)(void); } secs[] = {
        {"info", sec_info}, {"mb2wc", sec_mb2wc}, {"wc2mb", sec_wc2mb},
        {"casew", sec_casew}, {"caseA", sec_caseA}, {"caseAfull", sec_caseAfull},
        {"lcmapA", sec_lcmapA}, {"lcmapW", sec_lcmapW},
        {"lcmapAextra", sec_lcmapAextra},
        {"widthblocks", sec_widthblocks}, {"widthfull", sec_widthfull},
        {"casewfull", sec_casewfull}, {"casesupp", sec_casesupp},
        {"cptables", sec_cptables},
    };
    int i;
    size_t k;
    /* The buffer must be set before the first output to stdout. It matters for the large sections:
       cptables alone prints 65536 W lines for each page present, or 917504 if all 14 are. */
    setvbuf(stdout, NULL, _IOFBF, 1 << 16);
    printf("# probe build: %s, sizeof(void*)=%u\n", sizeof(void *) == 8 ? "x86_64" : "i686",
           (unsigned)sizeof(void *));
    for (k = 0; k < sizeof secs / sizeof secs[0]; k++) {
        /* Without arguments every section is wanted. Otherwise a section must be named exactly; an
           argument that matches no name is ignored without a message. */
        int want = argc < 2;
        for (i = 1; i < argc; i++) if (!strcmp(argv[i], secs[k].name)) want = 1;
        if (want) secs[k].fn();
    }
    fflush(stdout);
    return 0;
}
