/*
 * fb_udr_kelmar: the functions as UDR routines (Firebird 3 and later; the supported way on
 * Firebird 4 and 5, where legacy UDFs are off by default).
 * Written by scripts/declarations.sh --udr --charset NONE --chars 6448:
 * run it with your database's character set and longest text rather than editing this file.
 *
 * The module fb_udr_kelmar (.so on Linux, .dll on Windows) goes into the UDR engine's module
 * folder: <firebird root>/plugins/udr, or a folder named in plugins.conf (see the README).
 *
 * CREATE OR ALTER turns a function declared by fb_udf_kelmar.sql into its UDR twin in place,
 * keeping the views, procedures and triggers that use it: run this script on a database that
 * has the UDF declarations made with the same options to move it to UDR. The lengths are the
 * same, so every call that worked before gives the same result.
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
 * A SQL NULL argument is read as empty text. An argument arrives with its length: the six text
 * functions map and return what follows a NUL byte inside it, where a UDF's text ends at the
 * NUL; a server or share name holding a NUL gives ''. The engine moves each call's whole
 * declared messages: lengths no longer than the data needs make calls cheaper.
 * Undo with fb_udr_kelmar_drop.sql (declarations.sh --udr --drop).
 */

SET TERM ^ ;

/* Byte-wise case mapping in the server's code page; the length does not change. */
CREATE OR ALTER FUNCTION KL_UPPERCASE (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(6448) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_UpperCase' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_LOWERCASE (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(6448) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_LowerCase' ENGINE UDR^

/* Case mapping through UTF-16: as many characters; in UTF-8 at most 3/2 the bytes. */
CREATE OR ALTER FUNCTION KL_STRCONVUPPERWIDE (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(9672) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvUpperWide' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVLOWERWIDE (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(9672) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvLowerWide' ENGINE UDR^

/* Full width: no more characters; in UTF-8 up to three times the bytes. */
CREATE OR ALTER FUNCTION KL_STRCONVWIDE (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(19344) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvWide' ENGINE UDR^

/* Half width: up to twice the characters (a voiced kana splits in two) and bytes. */
CREATE OR ALTER FUNCTION KL_STRCONVHALF (TEXT VARCHAR(6448) CHARACTER SET NONE)
    RETURNS VARCHAR(12896) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvHalf' ENGINE UDR^

/* Local path of a share: KL_GETSHAREPATH(server, share). */
CREATE OR ALTER FUNCTION KL_GETSHAREPATH (SERVER VARCHAR(255) CHARACTER SET NONE,
    SHARE VARCHAR(255) CHARACTER SET NONE)
    RETURNS VARCHAR(1024) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_GetSharePath' ENGINE UDR^

SET TERM ; ^
COMMIT;
