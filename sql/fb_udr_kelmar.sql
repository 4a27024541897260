/*
 * fb_udr_kelmar: the functions as UDR routines (Firebird 3 and later; the supported way on
 * Firebird 4 and 5, where legacy UDFs are off by default).
 *
 * The module fb_udr_kelmar (.so on Linux, .dll on Windows) goes into the UDR engine's module
 * folder: <firebird root>/plugins/udr, or a folder named in plugins.conf (see the README).
 *
 * CREATE OR ALTER turns a function declared by fb_udf_kelmar.sql into its UDR twin in place,
 * keeping the views, procedures and triggers that use it: run this script on a database that
 * has the UDF declarations to move it to UDR.
 *
 * Same names, results and character-set rule as fb_udf_kelmar.sql: CHARACTER SET NONE passes
 * bytes through unchanged, in the server's code page. A SQL NULL argument is read as empty
 * text. A result longer than the declared RETURNS length is a string truncation error.
 * The lengths below take the longest text a UDF declaration took, so a moved database gives the
 * same results. The engine moves each call's whole declared messages, though: where the data is
 * shorter, lower the lengths to fit it (VARCHAR(256) makes a call about ten times cheaper than
 * VARCHAR(32765)).
 * Undo with fb_udr_kelmar_drop.sql.
 */

SET TERM ^ ;

CREATE OR ALTER FUNCTION KL_UPPERCASE (TEXT VARCHAR(32765) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_UpperCase' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_LOWERCASE (TEXT VARCHAR(32765) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_LowerCase' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVUPPERWIDE (TEXT VARCHAR(21843) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvUpperWide' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVLOWERWIDE (TEXT VARCHAR(21843) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvLowerWide' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVWIDE (TEXT VARCHAR(10921) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvWide' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_STRCONVHALF (TEXT VARCHAR(16382) CHARACTER SET NONE)
    RETURNS VARCHAR(32765) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_StrConvHalf' ENGINE UDR^

CREATE OR ALTER FUNCTION KL_GETSHAREPATH (SERVER VARCHAR(255) CHARACTER SET NONE,
                                 SHARE VARCHAR(255) CHARACTER SET NONE)
    RETURNS VARCHAR(1024) CHARACTER SET NONE
    EXTERNAL NAME 'fb_udr_kelmar!Kl_GetSharePath' ENGINE UDR^

SET TERM ; ^
COMMIT;
