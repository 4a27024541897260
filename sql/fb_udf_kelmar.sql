/*
 * fb_udf_kelmar: declarations of the external functions (Firebird 3, legacy UDF).
 *
 * The module file fb_udf_kelmar (.so on Linux, .dll on Windows) must be in a folder that the
 * server's firebird.conf allows, e.g. "UdfAccess = Restrict /path/to/udf".
 *
 * Character set: every CSTRING below says CHARACTER SET NONE, so the bytes of a value pass
 * through unchanged in both directions; this also works in a UTF8 database. The functions read
 * and write text in the code page of the server process (its LC_CTYPE locale on Linux, the
 * ANSI code page on Windows). To let Firebird transliterate for you, replace NONE with the
 * character set matching that code page, e.g. WIN1252 or SJIS_0208 on Windows, UTF8 on a
 * UTF-8 Linux server. With UTF8 a CSTRING holds at most 8191 characters, so reduce the lengths.
 *
 * Firebird resolves an entry point at the first call, not at declaration.
 * Undo with fb_udf_kelmar_drop.sql.
 */

/* Byte-wise case mapping in the server's code page; the length does not change. */
DECLARE EXTERNAL FUNCTION KL_UPPERCASE
    CSTRING(32767) CHARACTER SET NONE
    RETURNS CSTRING(32767) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_UpperCase' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_LOWERCASE
    CSTRING(32767) CHARACTER SET NONE
    RETURNS CSTRING(32767) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_LowerCase' MODULE_NAME 'fb_udf_kelmar';

/* Case mapping through UTF-16; in UTF-8 the byte length grows by at most 3/2. */
DECLARE EXTERNAL FUNCTION KL_STRCONVUPPERWIDE
    CSTRING(21844) CHARACTER SET NONE
    RETURNS CSTRING(32766) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvUpperWide' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_STRCONVLOWERWIDE
    CSTRING(21844) CHARACTER SET NONE
    RETURNS CSTRING(32766) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvLowerWide' MODULE_NAME 'fb_udf_kelmar';

/* Full width; in UTF-8 the byte length can triple. */
DECLARE EXTERNAL FUNCTION KL_STRCONVWIDE
    CSTRING(10922) CHARACTER SET NONE
    RETURNS CSTRING(32766) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvWide' MODULE_NAME 'fb_udf_kelmar';

/* Half width; in UTF-8 the byte length can double. */
DECLARE EXTERNAL FUNCTION KL_STRCONVHALF
    CSTRING(16383) CHARACTER SET NONE
    RETURNS CSTRING(32766) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvHalf' MODULE_NAME 'fb_udf_kelmar';

/* Local path of a share: KL_GETSHAREPATH(server, share). */
DECLARE EXTERNAL FUNCTION KL_GETSHAREPATH
    CSTRING(255) CHARACTER SET NONE,
    CSTRING(255) CHARACTER SET NONE
    RETURNS CSTRING(1024) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_GetSharePath' MODULE_NAME 'fb_udf_kelmar';

COMMIT;
