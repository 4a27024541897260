/*
 * fb_udf_kelmar: declarations of the external functions (Firebird 3, legacy UDF).
 * Written by scripts/declarations.sh --charset NONE --chars 3582:
 * run it with other options (the set of the server's code page, the longest text) rather
 * than editing this file.
 *
 * The module file fb_udf_kelmar (.so on Linux, .dll on Windows) goes into the server's UDF
 * folder. "UdfAccess = Restrict UDF" in firebird.conf lets the server load UDF modules from the
 * UDF folder of its root; without it Firebird 4 and 5, and Debian's Firebird 3.0, load none
 * (UdfAccess = None).
 *
 * Character set: every argument and result says CHARACTER SET NONE, so the bytes of a value
 * pass through unchanged in both directions, and the functions read and write them in the
 * code page of the server process (its LC_CTYPE locale on Linux, the ANSI code page on
 * Windows). This serves the databases whose text is in that code page: those of its character
 * set (UTF8 under a UTF-8 or C locale, WIN1252 under a 1252 one) and NONE or OCTETS ones
 * holding text in it. A database in any other set, or several sets on one server, needs the
 * UDR routines of fb_udr_kelmar.sql, which follow each database's set (README: "Which
 * character set to declare").
 *
 * Lengths count bytes. Every text function takes up to 3582 bytes. Results leave room for the
 * largest growth in bytes in any code page a server may run in: up to 4 bytes for each byte
 * of the argument (GB18030 writes every byte that is not valid text as a four-byte
 * replacement character). A result longer than its declared length is a string truncation
 * error (SQLSTATE 22001), never a cut result. A row of all seven results takes 65518 bytes of
 * a record's 65535, so a view or table can hold all seven.
 *
 * Firebird resolves an entry point at the first call, not at declaration.
 * Undo with fb_udf_kelmar_drop.sql (declarations.sh --drop).
 */

/* Byte-wise case mapping; the length does not change. */
DECLARE EXTERNAL FUNCTION KL_UPPERCASE
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(3582) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_UpperCase' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_LOWERCASE
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(3582) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_LowerCase' MODULE_NAME 'fb_udf_kelmar';

/* Case mapping through UTF-16: as many characters; up to 4 bytes for each byte of the argument. */
DECLARE EXTERNAL FUNCTION KL_STRCONVUPPERWIDE
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(14328) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvUpperWide' MODULE_NAME 'fb_udf_kelmar';

DECLARE EXTERNAL FUNCTION KL_STRCONVLOWERWIDE
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(14328) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvLowerWide' MODULE_NAME 'fb_udf_kelmar';

/* Full width: no more characters; up to 4 bytes for each byte of the argument. */
DECLARE EXTERNAL FUNCTION KL_STRCONVWIDE
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(14328) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvWide' MODULE_NAME 'fb_udf_kelmar';

/* Half width: up to twice the characters (a voiced kana splits in two); up to 4 bytes for each byte of the argument. */
DECLARE EXTERNAL FUNCTION KL_STRCONVHALF
    CSTRING(3582) CHARACTER SET NONE
    RETURNS CSTRING(14328) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_StrConvHalf' MODULE_NAME 'fb_udf_kelmar';

/* Local path of a share: KL_GETSHAREPATH(server, share). */
DECLARE EXTERNAL FUNCTION KL_GETSHAREPATH
    CSTRING(255) CHARACTER SET NONE,
    CSTRING(255) CHARACTER SET NONE
    RETURNS CSTRING(1024) CHARACTER SET NONE FREE_IT
    ENTRY_POINT 'Kl_GetSharePath' MODULE_NAME 'fb_udf_kelmar';

COMMIT;
