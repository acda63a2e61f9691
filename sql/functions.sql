/* Procedure, functions and triggers of the suite database. */

SET TERM ^ ;

/* Draws the next record ID. */
CREATE PROCEDURE Get_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(G$ID, 1);
END^

/* Display name of a party: title and name, e.g. "Dr. Huber". */
CREATE FUNCTION f_GetName (Titel VARCHAR(254), Name1 VARCHAR(254))
RETURNS VARCHAR(82)
AS
BEGIN
  RETURN NULLIF(SUBSTRING(TRIM(COALESCE(TRIM(Titel) || ' ', '') || COALESCE(TRIM(Name1), ''))
                          FROM 1 FOR 82), '');
END^

/* Address line: street, house number and the house-number text,
   e.g. "Hauptstraße 12/2/5". */
CREATE FUNCTION u_Str2Adresse (Strasse VARCHAR(254), HNR INTEGER, HNRTXT VARCHAR(254))
RETURNS VARCHAR(254)
AS
BEGIN
  RETURN NULLIF(SUBSTRING(TRIM(COALESCE(TRIM(Strasse), '') || ' '
                               || COALESCE(CAST(HNR AS VARCHAR(11)), '')
                               || COALESCE(TRIM(HNRTXT), ''))
                          FROM 1 FOR 254), '');
END^

/* Title, first name and name as one text, e.g. "Mag. Anna Gruber". */
CREATE FUNCTION u_Str2Name (Titel VARCHAR(254), Vorname VARCHAR(254), Name1 VARCHAR(254))
RETURNS VARCHAR(254)
AS
BEGIN
  RETURN NULLIF(SUBSTRING(TRIM(COALESCE(TRIM(Titel) || ' ', '')
                               || COALESCE(TRIM(Vorname) || ' ', '')
                               || COALESCE(TRIM(Name1), ''))
                          FROM 1 FOR 254), '');
END^

/* The template object stays; it can only be deactivated. */
CREATE TRIGGER Objekt_BD FOR Objekt
ACTIVE BEFORE DELETE POSITION 0
AS
BEGIN
  IF (OLD.VORLAGE = 'J') THEN
    EXCEPTION FEHLER_DEFAULT_OBJEKT;
END^

SET TERM ; ^

COMMIT;
