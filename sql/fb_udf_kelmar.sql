/*
 * fb_udf_kelmar: declarations of the external functions (Firebird 3, legacy UDF).
 * Written by scripts/declarations.sh --charset NONE --chars 6448:
 * run it with your database's character set and longest text rather than editing this file.
 *
 * The module file fb_udf_kelmar (.so on Linux, .dll on Windows) goes into the server's UDF
 * folder. "UdfAccess = Restrict UDF" in firebird.conf lets the server load UDF modules from the
 * UDF folder of its root; without it Firebird 4 and 5, and Debian's Firebird 3.0, load none
 * (UdfAccess = None).
 *
 * Character set: every argument and result says CHARACTER SET NONE, so the bytes of a value
 * pass through unchanged in both directions; this works in any database, UTF8 ones included,
 * as long as the stored text is in the code page the functions read and write: that of the
 * server process (its LC_CTYPE locale on Linux, the ANSI code page on Windows). To let
 * Firebird convert for you, declare the character set of that code page instead (README:
 * "Which character set to declare").
 *
 * Lengths count bytes. Every text function takes up to 6448 bytes. Results leave room for the
 * largest growth in bytes, which UTF-8 text gives; bytes that are not valid UTF-8 come back
 * as three-byte replacement characters and may need more. A result longer than its declared
 * length is a string truncation error (SQLSTATE 22001), never a cut result. A row of all
 * seven results takes 65522 bytes of a record's 65535, so a view or table can hold all seven.
 *
 * Firebird resolves an entry point at the first call, not at declaration.
 * Undo with fb_udf_kelmar_drop.sql (declarations.sh --drop).
 */

/* Byte-wise case mapping in the server's code page; the length does not change. */
DECLARE EXTERNAL FUNCTION KL_UPPERCASE
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(6448) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_UpperCase' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_LOWERCASE
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(6448) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_LowerCase' MODULE_NAME 'fb_udf_kelmar';

/* Case mapping through UTF-16: as many characters; in UTF-8 at most 3/2 the bytes. */
DECLARE EXTERNAL FUNCTION KL_STRCONVUPPERWIDE
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(9672) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvUpperWide' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_STRCONVLOWERWIDE
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(9672) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvLowerWide' MODULE_NAME 'fb_udf_kelmar';

/* Full width: no more characters; in UTF-8 up to three times the bytes. */
DECLARE EXTERNAL FUNCTION KL_STRCONVWIDE
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(19344) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvWide' MODULE_NAME 'fb_udf_kelmar';

/* Half width: up to twice the characters (a voiced kana splits in two) and bytes. */
DECLARE EXTERNAL FUNCTION KL_STRCONVHALF
    CSTRING(6448) CHARACTER SET NONE
    RETURNS CSTRING(12896) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvHalf' MODULE_NAME 'fb_udf_kelmar';

/* Local path of a share: KL_GETSHAREPATH(server, share). */
DECLARE EXTERNAL FUNCTION KL_GETSHAREPATH
    CSTRING(255) CHARACTER SET NONE,
    CSTRING(255) CHARACTER SET NONE
    RETURNS CSTRING(1024) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_GetSharePath' MODULE_NAME 'fb_udf_kelmar';

COMMIT;
