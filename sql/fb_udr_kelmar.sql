/*
 * fb_udr_kelmar: the functions as UDR routines (Firebird 3 and later; the supported way on
 * Firebird 4 and 5, where legacy UDFs are off by default).
 * Written by scripts/declarations.sh --udr --chars 853:
 * run it with other options (a set to pin, the longest text) rather than editing this file.
 *
 * The module fb_udr_kelmar (.so on Linux, .dll on Windows) goes into the UDR engine's module
 * folder: <firebird root>/plugins/udr, or a folder named in plugins.conf (see the README).
 *
 * CREATE OR ALTER turns a function declared by fb_udf_kelmar.sql into its UDR twin in place,
 * keeping the views, procedures and triggers that use it. In a database the UDF serves (its
 * set is the server's code page, or NONE or OCTETS) every function gives the same text as
 * before, within these lengths; declarations.sh --udr with the --charset and --chars of the
 * UDF declarations keeps their lengths too.
 *
 * Character set: no argument or result names one, so each takes the database's default
 * character set when this script runs, and the functions read and write text in the code page
 * of that set, whatever the server's locale: UTF8 as UTF-8, WIN1250 to WIN1258 as code pages
 * 1250 to 1258, SJIS_0208 as 932, GBK as 936, KSC_5601 as 949, BIG_5 as 950, and so on; NONE
 * and OCTETS in the server's code page (its LC_CTYPE locale on Linux, the ANSI code page on
 * Windows), as the UDF. Run it unchanged in a database of any character set. Firebird
 * converts text of another set into the database's on the way in. In a database whose set has
 * no Windows code page (NEXT, CYRL) every call fails with an error naming the function and
 * the set.
 *
 * Lengths count characters of the database's set (bytes in NONE and OCTETS) and fit the
 * widest set, of 4 bytes a character. Every text function takes up to 853 characters. Results
 * leave room for the largest growth of any set: in bytes where Firebird checks bytes (NONE,
 * OCTETS, and on Firebird 3 some multi-byte sets), up to 4 bytes for each byte of the
 * argument in the code pages a server may run in. A result longer than its declared length is
 * a string truncation error (SQLSTATE 22001), never a cut result. A row of all seven results
 * takes 65530 bytes in a set of 4 bytes a character (fewer in the others) of a record's
 * 65535, so a view or table can hold all seven.
 *
 * A SQL NULL argument is read as empty text. An argument arrives with its length: the six text
 * functions map and return what follows a NUL byte inside it, where a UDF's text ends at the
 * NUL; a server or share name holding a NUL gives ''. The engine moves each call's whole
 * declared messages: lengths no longer than the data needs make calls cheaper.
 * Undo with fb_udr_kelmar_drop.sql (declarations.sh --udr --drop).
 */

SET TERM ^ ;

/* Byte-wise case mapping; the length does not change. */
CREATE OR ALTER FUNCTION KL_UPPERCASE (TEXT VARCHAR(853))
    RETURNS VARCHAR(853)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_UpperCase' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_LOWERCASE (TEXT VARCHAR(853))
    RETURNS VARCHAR(853)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_LowerCase' ENGINE UDR^

/* Case mapping through UTF-16: as many characters; up to 4 bytes for each byte of the argument. */
CREATE OR ALTER FUNCTION KL_STRCONVUPPERWIDE (TEXT VARCHAR(853))
    RETURNS VARCHAR(3412)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvUpperWide' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVLOWERWIDE (TEXT VARCHAR(853))
    RETURNS VARCHAR(3412)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvLowerWide' ENGINE UDR^

/* Full width: no more characters; up to 4 bytes for each byte of the argument. */
CREATE OR ALTER FUNCTION KL_STRCONVWIDE (TEXT VARCHAR(853))
    RETURNS VARCHAR(3412)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvWide' ENGINE UDR^

/* Half width: up to twice the characters (a voiced kana splits in two); up to 4 bytes for each byte of the argument. */
CREATE OR ALTER FUNCTION KL_STRCONVHALF (TEXT VARCHAR(853))
    RETURNS VARCHAR(3412)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvHalf' ENGINE UDR^

/* Local path of a share: KL_GETSHAREPATH(server, share). */
CREATE OR ALTER FUNCTION KL_GETSHAREPATH (SERVER VARCHAR(255),
    SHARE VARCHAR(255))
    RETURNS VARCHAR(1024)
    EXTERNAL NAME 'fb_udr_kelmar!Kl_GetSharePath' ENGINE UDR^

SET TERM ; ^
COMMIT;
